#pragma once

#include "evidence/capture_picker.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace kelvora::test {

// Stands for the desktop's file chooser: each call takes the next scripted answer (a path, or
// none for a cancelled dialog) and remembers the filter it was shown with. With nothing
// scripted the user cancels.
class FakeFileChooser : public FileChooser
{
public:
    void answer(std::optional<QString> path) { _answers.push_back(std::move(path)); }
    const std::vector<FileChooserFilter> &asked() const { return _asked; }

    QCoro::Task<std::optional<QString>> chooseFile(FileChooserFilter filter) override;

private:
    std::deque<std::optional<QString>> _answers;
    std::vector<FileChooserFilter> _asked;
};

// A picker over a fake chooser that the test keeps a hand on.
struct FakePicker
{
    explicit FakePicker(PlatformEvidencePicker::Clock now = &QDateTime::currentDateTime);

    FakeFileChooser *chooser;
    PlatformEvidencePicker picker;
};

} // namespace kelvora::test
