/*
 * Builds the notice and the caption dialog from shared pieces: dialogColumn supplies the titled
 * column and filledButton the accepting button. Neither dialog stores or sends anything; they end
 * in accept or reject, and the caller reads the text through caption(). In the caption dialog each
 * text change runs _limit, which cuts the text by code points and rewrites the counter, so the
 * field is back within the limit once a change has been handled.
 */
#include "ui/evidence/evidence_block_dialogs.h"

#include "l10n/app_localizations.h"
#include "ui/elements.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// In each pair the Estonian text comes first and the English second; swapping them would show the
// wrong language.
const TextPair kNoticeTitle { QStringLiteral("Enne tõendi lisamist"), QStringLiteral("Before you add evidence") };
const TextPair kNoticeText {
    QStringLiteral("Ära pildista teiste inimeste nägusid ega dokumente. Tõendeid näevad sinu kool, ettevõte ja sinu "
                   "laeva ohvitserid."),
    QStringLiteral("Do not photograph other people's faces or documents. Evidence is seen by your school, company "
                   "and the officers of your ship.")
};
const TextPair kOk { QStringLiteral("OK"), QStringLiteral("OK") };
const TextPair kCaptionTitle { QStringLiteral("Lisa foto või video"), QStringLiteral("Add a photo or video") };
const TextPair kCaptionLabel { QStringLiteral("Selgitus (vabatahtlik)"), QStringLiteral("Caption (optional)") };
const TextPair kCancel { QStringLiteral("Loobu"), QStringLiteral("Cancel") };
const TextPair kSave { QStringLiteral("Salvesta"), QStringLiteral("Save") };

constexpr int kDialogWidth = 360;

// Installs the column as the dialog's layout, so call it once per dialog and before adding
// content. The heading's minimum width is 360 - 48 = 312, the 48 being the left and right margins
// of 24 each, which keeps the dialog at least 360 wide.
QVBoxLayout *dialogColumn(QDialog *dialog, const QString &title)
{
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    auto *heading = new PlainLabel(title, dialog);
    heading->setFont(themeOf(dialog).titleMedium.font(heading->font()));
    heading->setMinimumWidth(kDialogWidth - 48);
    column->addWidget(heading);
    return column;
}

// The key becomes the object name by which the button can be found. Push buttons in a QDialog are
// auto-default unless told otherwise; turning that off keeps Enter from pressing this one
// implicitly. The Preferred width leaves spare room to the stretch before it in the row.
FilledButton *filledButton(const QString &label, const QString &key, QDialog *dialog)
{
    auto *button = new FilledButton(label, dialog);
    button->setObjectName(key);
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::accept);
    return button;
}

// Counts a surrogate pair once by skipping its high half and counting its low half. A letter
// followed by an emoji is 3 UTF-16 units: the letter counts, the high half does not, the low half
// does, giving 2. An unpaired surrogate counts as one, as it does in firstCodePoints, so both
// agree on where the limit falls.
int codePoints(const QString &text)
{
    int count = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (!(text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()))
            ++count;
    }
    return count;
}

// The first `count` code points, a surrogate pair never split.
QString firstCodePoints(const QString &text, int count)
{
    int units = 0;
    for (int taken = 0; taken < count && units < text.size(); ++taken) {
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size()
                          && text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text.left(units);
}

} // namespace

// The dialog has no parent, so its ownership passes to the caller.
QDialog *evidenceNoticeDialog(const AppLocalizations &l10n)
{
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, kNoticeTitle.in(l10n));
    auto *text = new PlainLabel(kNoticeText.in(l10n), dialog);
    column->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    FilledButton *ok = filledButton(kOk.in(l10n), QStringLiteral("evidenceNoticeOk"), dialog);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    ok->setFocus();
    return dialog;
}

CaptionDialog::CaptionDialog(const AppLocalizations &l10n, QWidget *parent)
    : QDialog(parent)
    , _field(new QPlainTextEdit(this))
    , _counter(new QLabel(this))
{
    QVBoxLayout *column = dialogColumn(this, kCaptionTitle.in(l10n));
    auto *field = new QVBoxLayout;
    field->setSpacing(4);
    auto *label = new PlainLabel(kCaptionLabel.in(l10n), this);
    label->setBuddy(_field);
    field->addWidget(label);
    _field->setObjectName(QStringLiteral("evidenceCaption"));
    _field->setAccessibleName(kCaptionLabel.in(l10n));
    // Otherwise Tab would insert a tab character and keyboard users could not move on to the
    // buttons.
    _field->setTabChangesFocus(true);
    // Room for about four lines plus 16 pixels for frame and margins; longer captions scroll.
    _field->setFixedHeight(_field->fontMetrics().lineSpacing() * 4 + 16);
    field->addWidget(_field);
    _counter->setObjectName(QStringLiteral("evidenceCaptionCount"));
    _counter->setTextFormat(Qt::PlainText);
    _counter->setAlignment(Qt::AlignRight);
    _counter->setFont(themeOf(this).bodySmall.font(_counter->font()));
    field->addWidget(_counter);
    column->addLayout(field);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(kCancel.in(l10n), this);
    cancel->setObjectName(QStringLiteral("dialogCancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    buttons->addWidget(filledButton(kSave.in(l10n), QStringLiteral("evidenceSave"), this));
    column->addLayout(buttons);

    connect(_field, &QPlainTextEdit::textChanged, this, &CaptionDialog::_limit);
    // An empty field has not emitted textChanged yet, so this first call puts "0/200" in the
    // counter.
    _limit();
    _field->setFocus();
}

// Returned untrimmed, line breaks included.
QString CaptionDialog::caption() const
{
    return _field->toPlainText();
}

// Typing or pasting past the limit keeps the first 200 code points.
void CaptionDialog::_limit()
{
    const QString text = _field->toPlainText();
    int count = codePoints(text);
    if (count > maxLength) {
        // setPlainText would emit textChanged and enter _limit again. It also puts the cursor at
        // the start, hence the move to the end afterwards. Text pasted in the middle pushes the
        // tail past the limit, and the tail is what gets cut.
        const QSignalBlocker quiet(_field);
        _field->setPlainText(firstCodePoints(text, maxLength));
        _field->moveCursor(QTextCursor::End);
        count = maxLength;
    }
    const QString shown = QStringLiteral("%1/%2").arg(count).arg(maxLength);
    _counter->setText(shown);
    _counter->setAccessibleName(shown);
}

} // namespace kelvora
