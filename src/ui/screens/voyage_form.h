#pragma once

// The one page on which a voyage's details are typed. New: the cadet proposes a voyage
// ("voyage.propose"); edit: the cadet changes a voyage that waits for its confirmation
// ("voyage.update"); check: an officer checks the voyage before confirming it and the page
// hands back the corrected fields without writing anything. New and edit end with true when an
// entry was appended (edit with false when nothing changed), check with the changed fields;
// back ends every mode with nothing.

#include "signing/drafts.h"
#include "signing/voyages.h"
#include "store/entry_log.h"
#include "ui/date_picker.h"
#include "ui/page_stack.h"
#include "ui/screens/voyage_form_rules.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QTimer;

namespace kelvora {

class AppState;
class BusyButton;
class ErrorText;
class FormBody;
class PlainLabel;
class SaveAction;

enum class VoyageFormMode { propose, edit, check };

class VoyageFormPage : public QWidget, public PageFocus
{
    Q_OBJECT

public:
    struct Parts
    {
        DatePicker datePicker = &pickDate;
    };

    // No voyage: new; a voyage and edit: edit; a voyage alone: check.
    VoyageFormPage(AppState &app, std::optional<VoyageInfo> voyage, bool edit, Parts parts, QWidget *parent = nullptr);
    VoyageFormPage(AppState &app, std::optional<VoyageInfo> voyage = std::nullopt, bool edit = false);

    VoyageFormMode mode() const { return _mode; }
    QWidget *firstFocus() const override;
    VoyageFields fields() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    struct TextField
    {
        PlainLabel *label = nullptr;
        QLineEdit *edit = nullptr;
        ErrorText *error = nullptr;
    };

    TextField _addField(FormBody *body, const char *key, bool digits, QPushButton *calendar = nullptr);
    void _loadEntries();
    void _scheduleRefresh();
    void refresh();
    void _refreshNotes();
    void _paintPractice();
    void _showErrors(const std::vector<FieldError> &errors);
    QCoro::Task<void> _pick(QLineEdit *field);
    QCoro::Task<void> _save();

    AppState &_app;
    const std::optional<VoyageInfo> _initial;
    const VoyageFormMode _mode;
    Parts _parts;
    std::vector<StoredEntry> _entries;
    std::vector<FieldError> _errors;

    QTimer *_refreshTimer = nullptr;
    PlainLabel *_title = nullptr;
    PlainLabel *_checkLine = nullptr;
    TextField _ship;
    TextField _imo;
    TextField _company;
    TextField _companyImo;
    TextField _signOn;
    TextField _signOff;
    QPushButton *_pickSignOn = nullptr;
    QPushButton *_pickSignOff = nullptr;
    QWidget *_notesBox = nullptr;
    QVBoxLayout *_notes = nullptr;
    ErrorText *_bookError = nullptr;
    QButtonGroup *_practice = nullptr;
    QPushButton *_practice1 = nullptr;
    QPushButton *_practice2 = nullptr;
    ErrorText *_generalError = nullptr;
    BusyButton *_saveButton = nullptr;
    SaveAction *_saving = nullptr;
};

} // namespace kelvora
