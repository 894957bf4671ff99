#pragma once

#include "evidence/capture_picker.h"

namespace kelvora {

// The desktop's file chooser behind the evidence picker: one existing file, the caller's
// filter, no initial directory, the default confirm text. The dialog is opened with open()
// over the active window and awaited, so no nested event loop runs; closing or destroying
// the dialog without a choice counts as cancelling.
class FileDialogPicker : public FileChooser
{
public:
    QCoro::Task<std::optional<QString>> chooseFile(FileChooserFilter filter) override;
};

} // namespace kelvora
