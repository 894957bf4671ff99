#pragma once

// The cadet's voyages as this device sees them: the package's voyages with the local voyage
// entries folded in, one card each. Proposing and editing open the voyage form and are the
// cadet's own entries; confirming and signing off are an officer's signatures through the
// signing flow. Each card tells who can sign for the voyage and whether its latest local entry
// is still on the device.

#include "db/rows.h"
#include "signing/voyages.h"
#include "store/entry_log.h"
#include "ui/date_picker.h"
#include "ui/log_watch.h"
#include "ui/page_stack.h"
#include "ui/screens/voyage_rules.h"
#include "ui/signing/sign_request.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;
class QTimer;

namespace kelvora {

class AppLocalizations;
class AppState;
class ErrorText;
class KeyedList;
class PlainLabel;

// What one card shows, top to bottom; empty texts are left out.
struct VoyageCardText
{
    QString ship;
    QString imo;
    QString company;
    QString dates;
    std::optional<QString> newShipEnd;
    QString state;
    std::optional<QString> localLabel;
    // The officers, or the one line that none is known.
    QStringList officers;
    VoyageActions actions;

    bool operator==(const VoyageCardText &) const = default;
};

VoyageCardText voyageCardText(const VoyageInfo &voyage, const std::optional<StoredEntry> &latest,
                              const std::vector<LocalOfficer> &localOfficers, const AppLocalizations &l10n);

struct VoyagesScreenParts
{
    OpenSignFlow openSignFlow = {};
    DatePicker datePicker = &pickDate;
};

class VoyagesScreen : public QWidget, public PageFocus
{
    Q_OBJECT

public:
    VoyagesScreen(AppState &app, VoyagesScreenParts parts, QWidget *parent = nullptr);

    QWidget *firstFocus() const override;
    void refresh();

protected:
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<LogWatch::Apply> _loadOfficers();
    const VoyageInfo *_voyage(const std::string &uuid) const;
    bool _shown() const;
    QCoro::Task<void> _newVoyage();
    QCoro::Task<void> _edit(VoyageInfo voyage);
    QCoro::Task<void> _confirm(VoyageInfo voyage);
    QCoro::Task<void> _signOff(VoyageInfo voyage);
    QCoro::Task<void> _openForm(std::optional<VoyageInfo> voyage);
    QCoro::Task<void> _sign(SignRequest request);

    AppState &_app;
    VoyagesScreenParts _parts;
    std::vector<LocalOfficer> _localOfficers;
    std::vector<VoyageInfo> _voyages;
    QTimer *_refreshTimer;
    PlainLabel *_title;
    QPushButton *_newButton;
    ErrorText *_unreadable;
    KeyedList *_cards;
    LogWatch _watch;
};

} // namespace kelvora
