#pragma once

#include <QByteArray>

#include <ctime>

namespace kelvora::test {

// Local time in one zone for the life of the guard, so that "today" and midnight are fixed.
class FixedZone
{
public:
    explicit FixedZone(const char *zone)
        : _had(qEnvironmentVariableIsSet("TZ"))
        , _old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~FixedZone()
    {
        if (_had)
            qputenv("TZ", _old);
        else
            qunsetenv("TZ");
        tzset();
    }
    FixedZone(const FixedZone &) = delete;
    FixedZone &operator=(const FixedZone &) = delete;

private:
    bool _had;
    QByteArray _old;
};

} // namespace kelvora::test
