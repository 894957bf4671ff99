#pragma once

#include <cstddef>

namespace kelvora {

// Overwrites the bytes in a way the compiler keeps.
void wipeBytes(void *bytes, std::size_t size) noexcept;

// Clears a buffer of ours that held a secret (the database key, the evidence key) when it goes
// out of scope, also when an error leaves early. The buffer must not share its bytes with
// another owner (a shared QByteArray or QString would copy them on data()).
template<typename Buffer> class Wiped
{
public:
    explicit Wiped(Buffer &buffer)
        : _buffer(buffer)
    { }
    ~Wiped()
    {
        if (_buffer.size() != 0)
            wipeBytes(_buffer.data(), std::size_t(_buffer.size()) * sizeof(*_buffer.data()));
    }
    Wiped(const Wiped &) = delete;
    Wiped &operator=(const Wiped &) = delete;

private:
    Buffer &_buffer;
};

} // namespace kelvora
