/*
 * Keeps the officer's ticks and turns them into one signing request for the whole selection. A
 * refresh stores the layout, title and already signed items, then passes the ticks back to the
 * grid, so they survive redrawing. A tap in the grid changes the set and the button's count.
 * Pressing the button works from the stored values, hands the request to the frame, and clears the
 * ticks only when the frame reports back.
 */
#include "ui/chapters/grid_form_section.h"

#include "signing/chapter_drafts.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/colreg_items.h"
#include "ui/chapters/grid_form.h"
#include "ui/elements.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const TextPair kNoRows { QStringLiteral("Ridu pole."), QStringLiteral("No rows.") };
const TextPair kTickFirst { QStringLiteral("Märgi allkirjastatavad punktid."), QStringLiteral("Tick the items to sign.") };

} // namespace

ColregSection::ColregSection(ChapterFrame &frame, QWidget *parent)
    : ChapterSection(frame, parent)
    , _noRows(new PlainLabel(this))
    , _sign(officerButton(QStringLiteral("colregSign"), colregSignLabel(0), [this] { _signColreg(); }, this))
    , _error(new ErrorText(QString(), this))
    , _grid(new GridForm([this](const std::string &item, bool ticked) { _toggle(item, ticked); }, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _noRows->setObjectName(QStringLiteral("noRows"));
    _noRows->setWordWrap(true);
    column->addWidget(_noRows);
    column->addWidget(_sign, 0, Qt::AlignLeft);
    _error->setObjectName(QStringLiteral("colregError"));
    _error->showError(QString());
    column->addWidget(_error);
    column->addWidget(_grid);
}

void ColregSection::refresh(const ChapterContext &context)
{
    const Json *layout = context.package.rowLayout(frame().book(), "colreg");
    _noRows->setText(kNoRows.in(context.l10n));
    _noRows->setVisible(!layout);
    _sign->setVisible(layout);
    _grid->setVisible(layout);
    // Without a layout there is nothing to sign, so the stored values are left as they are behind
    // the hidden button and grid.
    if (!layout) {
        _error->showError(QString());
        return;
    }
    // Copied because signing happens later, when the context of this refresh may no longer exist.
    _layout = *layout;
    _title = frame().title(context.package, context.lang);
    const ChapterState &state = context.state;
    _signedBefore.clear();
    for (const std::string &item : colregItemKeys(_layout)) {
        // An item that is still "open" but has a signature waiting counts as signed before; only
        // "open" with nothing waiting does not.
        if (state.colregItem(item).status != "open" || !state.colregWaiting(item).empty())
            _signedBefore.insert(item);
    }
    _grid->setGrid(
        context.l10n, _layout, [&state](std::string_view item) { return state.colregItem(item); },
        [&state](std::string_view item) { return state.colregWaiting(item); }, _ticked);
    _showCount();
}

void ColregSection::_showCount()
{
    setOfficerLabel(_sign, colregSignLabel(_ticked.size()));
    _error->showError(_nothingTicked ? kTickFirst.in(this) : QString());
}

void ColregSection::_toggle(const std::string &item, bool ticked)
{
    if (ticked)
        _ticked.insert(item);
    else
        _ticked.erase(item);
    // Any change of a tick, even a removal, withdraws the error until the button is pressed again.
    _nothingTicked = false;
    _showCount();
}

void ColregSection::_signColreg()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const std::set<std::string, std::less<>> signedBefore = _signedBefore;
    const ColregSigning signing = colregSigning(l10n, _layout, _ticked, [&signedBefore](std::string_view item) {
        return signedBefore.contains(item);
    });
    // Judged by the keys that colregSigning returns, not by the ticks, since those keys are what
    // the draft will contain.
    _nothingTicked = signing.keys.empty();
    _showCount();
    if (_nothingTicked)
        return;
    SignRequest request;
    request.kind = "bookrow.colreg";
    request.book = frame().book();
    request.title = _title;
    request.lines = signing.lines;
    request.warnings = signing.warnings;
    // The version and keys are captured by value, so ticks changed while the request is open do
    // not alter the draft. Day, voyage and signer arrive only when the draft is built.
    request.buildDraft = [version = frame().version(), items = signing.keys](
                             const std::string &day, const std::string &voyageUuid, const Json &signer,
                             const std::string &, const std::string &) {
        return colreg(items, voyageUuid, day, signer, version);
    };
    // The section may be destroyed before the frame calls back; the QPointer then turns null and
    // the callback does nothing.
    QPointer<ColregSection> self(this);
    frame().sign(std::move(request), [self] {
        if (!self)
            return;
        self->_ticked.clear();
        self->_showCount();
    });
}

void addColregSections(ChapterSections &sections)
{
    sections.add("colreg", [](ChapterFrame &frame) { return new ColregSection(frame); });
}

} // namespace kelvora
