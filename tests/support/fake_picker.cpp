/*
 * Plays scripted answers to a file dialog and builds a picker over that fake, handing it the
 * chooser while the test keeps a plain pointer.
 */
#include "support/fake_picker.h"

namespace kelvora::test {

QCoro::Task<std::optional<QString>> FakeFileChooser::chooseFile(FileChooserFilter filter)
{
    _asked.push_back(std::move(filter));
    if (_answers.empty())
        co_return std::nullopt;
    std::optional<QString> path = std::move(_answers.front());
    _answers.pop_front();
    co_return path;
}

namespace {

std::unique_ptr<FakeFileChooser> keep(FakeFileChooser *&into)
{
    auto chooser = std::make_unique<FakeFileChooser>();
    into = chooser.get();
    return chooser;
}

} // namespace

// keep() sets `chooser` while `picker` is built, so `chooser` must stay declared first or nullptr
// would overwrite it.
FakePicker::FakePicker(PlatformEvidencePicker::Clock now)
    : chooser(nullptr)
    , picker(keep(chooser), std::move(now))
{ }

} // namespace kelvora::test
