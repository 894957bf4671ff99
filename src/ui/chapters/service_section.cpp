/*
 * Shows the sea-service cards of a book and starts their two actions, editing and confirming. Each
 * refresh rebuilds _shown, a copy of what the cards display, and then reconciles the cards with
 * it. The button callbacks hold a voyage uuid and look it up in _shown when pressed, so they act
 * on the data of the latest refresh and do nothing for a voyage that has gone. Editing opens a
 * ServiceFormPage; confirming builds a SignRequest whose callbacks carry their own copy of the
 * data and hands it to the frame.
 */
#include "ui/chapters/service_section.h"

#include "signing/chapter_drafts.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/begun_voyages.h"
#include "ui/chapters/service_card.h"
#include "ui/chapters/service_form_page.h"
#include "ui/chapters/service_rules.h"
#include "ui/elements.h"
#include "ui/keyed_list.h"
#include "ui/page_stack.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kNoVoyage { QStringLiteral("Selle praktikapäeviku kinnitatud reise veel ei ole."),
                           QStringLiteral("No confirmed voyage of this record book yet.") };
const TextPair kConfirm { QStringLiteral("Kinnita (ohvitser)"), QStringLiteral("Confirm (officer)") };
const TextPair kNothingToConfirm { QStringLiteral("Kinnitada pole veel midagi – kadett täidab andmed kõigepealt."),
                                   QStringLiteral("No figures to confirm yet – the cadet fills them in first.") };
const TextPair kAlreadySigned { QStringLiteral("Juba allkirjastatud – jääb alles kui „ka allkirjastatud“"),
                                QStringLiteral("Already signed – will be kept as also signed") };

} // namespace

ServiceSection::ServiceSection(ChapterFrame &frame, QWidget *parent)
    : ChapterSection(frame, parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Created without a parent; adding it to the column, which is already this widget's layout,
    // makes the section its owner. The same goes for _cards.
    _empty = new PlainLabel;
    _empty->setObjectName(QStringLiteral("service-none"));
    _cards = new KeyedList;
    _cards->setSpacing(12);
    column->addWidget(_empty);
    column->addWidget(_cards);
}

void ServiceSection::refresh(const ChapterContext &context)
{
    const std::string &book = frame().book();
    const nlohmann::ordered_json *layout = context.package.serviceLayout(book);
    // Without a layout the list is empty, so the loop below never dereferences a null `layout` and
    // the section shows the kNoVoyage text.
    const std::vector<VoyageInfo> voyages = layout ? begunVoyages(context.state) : std::vector<VoyageInfo> {};
    std::map<QString, Shown> shown;
    QStringList keys;
    for (const VoyageInfo &voyage : voyages) {
        const QString uuid = QString::fromStdString(voyage.uuid);
        keys << uuid;
        shown[uuid] = { *layout, voyage, context.state.service(voyage.uuid), frame().title(context.package, context.lang) };
    }
    // Must come before reconcile, whose update callback reads _shown.at(uuid); at() throws for a
    // key that is not there.
    _shown = std::move(shown);
    _empty->setText(kNoVoyage.in(context.l10n));
    _empty->setVisible(keys.isEmpty());
    _cards->setVisible(!keys.isEmpty());
    _cards->reconcile(
        keys,
        [this](const QString &uuid) {
            // Captures the uuid and not the Shown entry, which the next refresh replaces.
            QPushButton *confirm = officerButton(QStringLiteral("service-confirm-") + uuid, kConfirm,
                                                 [this, uuid] { _confirmService(uuid); }, nullptr);
            return new ServiceCard(uuid, { confirm });
        },
        [this](QWidget *widget, const QString &uuid) {
            const Shown &card = _shown.at(uuid);
            ServiceCardContent content { card.layout, card.voyage, card.view, {} };
            // A confirmed card gets no edit callback. The view is the one of this refresh, so a
            // card that becomes confirmed loses the callback when its content is next set.
            if (!card.view.confirmed)
                content.edit = [this, uuid] {
                    // Looked up again on the press, as the voyage may have left _shown since the
                    // content was set.
                    const auto found = _shown.find(uuid);
                    if (found != _shown.end())
                        _editService(found->second);
                };
            static_cast<ServiceCard *>(widget)->setContent(std::move(content));
        });
}

void ServiceSection::_editService(const Shown &shown)
{
    AppState &app = frame().app();
    const std::string book = frame().book();
    // The page factory copies `book` and `shown`, so it does not depend on the _shown entry, which
    // a refresh may destroy. The app is held by reference and must outlive the factory.
    frame().openPage([&app, book, shown] {
        return new ServiceFormPage(app, book, shown.layout, shown.voyage, shown.view);
    });
}

void ServiceSection::_confirmService(const QString &uuid)
{
    const auto found = _shown.find(uuid);
    if (found == _shown.end())
        return;
    // A copy, because the callbacks below are kept in the request after this method returns, and a
    // refresh in between would leave a reference dangling.
    const Shown shown = found->second;
    const std::string today = frame().today();
    // Stops before a request is made when no field of the layout has a value today; the message
    // appears only if the screen is in a page stack.
    if (serviceFieldsOnDay(&shown.layout, shown.view, today).empty()) {
        if (PageStack *stack = PageStack::of(frame().screen()))
            stack->messages()->showMessage(kNothingToConfirm.in(this));
        return;
    }
    // Read once, so the lines for each chosen day stay in the language that was set when the
    // button was pressed.
    const QString lang = AppLocalizations::of(this).localeName();
    const DayRange range = frame().voyageRange(shown.voyage);
    const std::string version = frame().version();

    SignRequest request;
    request.kind = "service.confirm";
    request.book = frame().book();
    request.title = shown.title;
    // Recomputed for the day asked about. It uses the same copy and the same filter as buildDraft,
    // so the lines the officer reads name the fields that the draft will hold; keep the two calls
    // alike.
    request.linesForDay = [shown, lang](const std::string &day) -> std::optional<QStringList> {
        return serviceLines(&shown.layout, shown.voyage, serviceFieldsOnDay(&shown.layout, shown.view, day),
                            shown.view.calculated, lang);
    };
    request.remarkAllowed = false;
    // A signature already there or still waiting adds a warning but does not stop the request.
    if (shown.view.confirmed || !shown.view.waiting.empty())
        request.warnings << kAlreadySigned.in(this);
    request.voyageUuid = shown.voyage.uuid;
    request.firstDay = range.first;
    request.lastDay = range.last;
    // The day, voyage and signer come from the signing step, while the figures and the version are
    // those of the moment the button was pressed. The last two arguments are not used for this
    // kind of draft.
    request.buildDraft = [shown, version](const std::string &day, const std::string &voyage,
                                          const nlohmann::ordered_json &signer, const std::string &,
                                          const std::string &) {
        return confirmService(serviceFieldsOnDay(&shown.layout, shown.view, day), voyage, day, signer, version);
    };
    frame().sign(std::move(request));
}

void addServiceSections(ChapterSections &sections)
{
    sections.add("service", [](ChapterFrame &frame) { return new ServiceSection(frame); });
}

} // namespace kelvora
