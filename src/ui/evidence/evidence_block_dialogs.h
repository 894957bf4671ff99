#pragma once

// The dialogs of the evidence block: the notice shown before the first adding, and the caption
// asked for each picked file. Both are opened and awaited with runDialog.

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;

namespace kelvora {

class AppLocalizations;

// Who sees evidence, and what not to photograph. Its one button "evidenceNoticeOk" accepts;
// Esc and the window's close reject.
QDialog *evidenceNoticeDialog(const AppLocalizations &l10n);

// The caption of a picked file: a multi-line field "evidenceCaption" of at most 200 code points
// with a counter under it, "Cancel" (rejects) and "Save" ("evidenceSave", accepts with the text
// as typed, the empty text included).
class CaptionDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int maxLength = 200;

    explicit CaptionDialog(const AppLocalizations &l10n, QWidget *parent = nullptr);

    QString caption() const;

private:
    void _limit();

    QPlainTextEdit *_field;
    QLabel *_counter;
};

} // namespace kelvora
