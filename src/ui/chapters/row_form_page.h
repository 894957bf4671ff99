#pragma once

// The page on which the cadet adds, edits or deletes a row of the publication, cargo and
// steering logs. Save checks the row (validateRow) and appends a "bookrow.save"; Delete asks
// first and appends a "bookrow.delete". Pushed with pushForResult<bool>: true once an entry was
// written, none when the user went back.

#include "signing/chapter_state.h"
#include "signing/voyages.h"
#include "protocol/entry.h"
#include "ui/chapters/row_form_rules.h"
#include "ui/chapters/voyage_days.h"
#include "ui/date_picker.h"
#include "ui/page_stack.h"

#include <nlohmann/json.hpp>

#include <QLocale>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace kelvora {

class AppState;
class BusyButton;
class ErrorText;
class SaveAction;

struct RowFormParts
{
    DatePicker datePicker = &pickDate;
    // The language of the screen that opens the page; the page is built before it is pushed.
    std::optional<QLocale> locale = {};
};

class RowFormPage : public QWidget, public PageFocus
{
    Q_OBJECT

public:
    // `voyages` are this book's; the ship names are theirs. `labels` is the chapter's label map,
    // or null.
    RowFormPage(AppState &app, std::string book, std::string kind, nlohmann::ordered_json layout,
                nlohmann::ordered_json labels, std::optional<RowView> row, std::vector<VoyageInfo> voyages,
                RowFormParts parts = {}, QWidget *parent = nullptr);

    QWidget *firstFocus() const override;
    bool busy() const;

private:
    struct Field
    {
        std::string key;
        RowColumnKind kind;
        QLineEdit *edit = nullptr;
        QComboBox *choice = nullptr;
        ErrorText *error = nullptr;
    };

    void _build(const RowFormInput &start);
    RowFormInput _input() const;
    std::optional<nlohmann::ordered_json> _validate();
    std::optional<std::int64_t> _dayShip() const;
    void _dayChanged();
    QCoro::Task<void> _pickDay(QLineEdit *edit);
    QCoro::Task<void> _save();
    QCoro::Task<void> _delete();
    QCoro::Task<void> _write(std::function<EntryDraft()> build);
    std::string _bookVersion() const;
    Field *_field(std::string_view key);

    AppState &_app;
    std::string _book;
    std::string _kind;
    nlohmann::ordered_json _layout;
    nlohmann::ordered_json _labels;
    std::optional<RowView> _row;
    std::vector<VoyageInfo> _voyages;
    ShipNames _shipNames;
    RowFormParts _parts;
    std::optional<std::string> _shipKey;
    std::vector<Field> _fields;
    ErrorText *_pageError = nullptr;
    BusyButton *_saveButton = nullptr;
    QPushButton *_deleteButton = nullptr;
    SaveAction *_saving = nullptr;
};

} // namespace kelvora
