#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>

namespace kelvora {

// The disk reserve: a 16 MiB file beside the database that is given up when the disk is full,
// so that the transaction that met the full disk can be retried and the user can still work.
class Reserve
{
public:
    static constexpr std::int64_t defaultSize = 16 * 1024 * 1024;

    explicit Reserve(QString file, std::int64_t size = defaultSize);
    ~Reserve();
    Reserve(const Reserve &) = delete;
    Reserve &operator=(const Reserve &) = delete;

    const QString &file() const { return _file; }
    std::int64_t size() const { return _size; }
    bool spent() const { return _spent; }
    std::int64_t generation() const { return _generation; }
    void setOnSpent(std::function<void()> onSpent) { _onSpent = std::move(onSpent); }

    // True when the reserve file is whole on return. `live` tells whether the caller still
    // wants the result.
    QCoro::Task<bool> ensure(std::function<bool()> live);
    // The file exists with exactly size() bytes; file-system errors pass on.
    bool whole() const;
    void spend();
    void deleteFile();
    // Completes when the running writer, if any, has finished; at most 2 seconds.
    QCoro::Task<void> ended();
    // At database close: stops the writer and waits for a make in progress, at most 2 seconds.
    QCoro::Task<void> stop();

private:
    struct Making;
    struct State;

    QCoro::Task<void> _make(std::shared_ptr<Making> making);
    bool _whole() const;
    QString _temporaryFile() const { return _file + QStringLiteral(".tmp"); }

    QString _file;
    std::int64_t _size;
    std::function<void()> _onSpent;
    bool _spent = false;
    std::int64_t _generation = 0;
    // Shared with the coroutines in flight, so that they can tell when the reserve has gone.
    std::shared_ptr<State> _state;
};

} // namespace kelvora
