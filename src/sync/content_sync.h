#pragma once

#include "api/cancel.h"
#include "store/content_store.h"
#include "store/printout_store.h"
#include "sync/round_done.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace kelvora {

class OfflineApi;
class Reserve;

// Downloads in the background what the record book shows besides the package: the printouts
// of the books that offer one, the content document when it changed, and the pictures the
// content lists and the device lacks. One loop at a time: a generation counter tells an old
// loop to stop at its next check, and stop() aborts the request in flight. Nothing it meets
// reaches anyone; the application sees only what is stored, and onChanged after a change.
//
// Destroying it stops the loop; a loop still suspended then ends at its next check without
// touching the object or the stores. Before the database goes, stop() and await idle().
class ContentSync : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<std::int64_t()>;
    // The completion signal of the sync round in progress, or nullptr while none runs.
    using Turn = std::function<std::shared_ptr<RoundDone>()>;
    using Live = std::function<bool()>;

    // A time-out of the content download pauses it this long; of a picture, skips it this long.
    static constexpr std::int64_t pauseSeconds = 21600;
    // Picture failures in a row that end the pictures of a pass.
    static constexpr int failuresInRow = 3;

    ContentSync(OfflineApi &api, ContentStore contentStore, Reserve &reserve, Turn turn, Clock clock,
                PrintoutStore printoutStore);
    ~ContentSync() override;

    // Starts a loop when none runs; otherwise the running loop makes one more pass.
    void start();
    // Ends the running loop at its next check, forgets the pause and the failed pictures, and
    // aborts the request in flight. A start() right after starts a new loop at once.
    void stop();

    // Called after something new was stored; its failures are ignored.
    void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

    bool looping() const noexcept { return _looping; }
    // Completes when no loop, stopped or current, is still running.
    QCoro::Task<void> idle();

Q_SIGNALS:
    void loopsEnded();

private:
    using PictureKey = std::tuple<std::string, std::int64_t, std::string>;

    QCoro::Task<void> _loop(Live live, std::int64_t generation);
    QCoro::Task<void> _run(Live live);
    QCoro::Task<bool> _turnPassed(Live live);
    QCoro::Task<void> _printoutsRun(Live live);
    QCoro::Task<bool> _content(Live live);
    QCoro::Task<bool> _pictures(Live live);
    template<typename T, typename Request> QCoro::Task<T> _ask(Request request);

    bool _waits(std::int64_t at) const;
    void _changed();

    OfflineApi &_api;
    ContentStore _contentStore;
    Reserve &_reserve;
    Turn _turn;
    Clock _clock;
    PrintoutStore _printoutStore;
    std::function<void()> _onChanged;
    std::int64_t _generation = 0;
    bool _rerun = false;
    std::optional<std::int64_t> _contentTimeoutAt;
    // Nothing: the bytes did not match the checksum; a time: the download timed out then.
    std::map<PictureKey, std::optional<std::int64_t>> _failedPictures;
    std::optional<Cancel> _current;
    // A loop of the current generation runs.
    bool _looping = false;
    // Loops not yet ended, stopped ones included.
    int _loops = 0;
};

} // namespace kelvora
