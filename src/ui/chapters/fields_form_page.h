#pragma once

// The edit page of one record form: a text field per field of the layout, checked on Save;
// the fields whose trimmed text differs from the form's value are handed to the entry builder
// with the time each was last typed in, and the entry is appended. Pushed with
// pushForResult<bool>: true after a saved entry, false when nothing changed.

#include "protocol/entry.h"
#include "documents/ordered_map.h"
#include "ui/chapters/record_items.h"
#include "ui/page_stack.h"

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QLineEdit;

namespace kelvora {

class AppState;
class BusyButton;
class ErrorText;
class SaveAction;

class FieldsFormPage : public QWidget, public PageFocus
{
    Q_OBJECT

public:
    using Values = std::map<std::string, std::string, std::less<>>;
    // (changed fields, edit times) → the entry; throws to refuse.
    using Builder = std::function<EntryDraft(const OrderedMap<std::string> &, const OrderedMap<std::int64_t> &)>;
    FieldsFormPage(AppState &state, QString title, std::vector<LayoutItem> items, Values values, Builder build,
                   QWidget *parent = nullptr);

    QWidget *firstFocus() const override;
    // The edit time recorded for a key by the user's typing; none before any.
    std::optional<std::int64_t> editTime(const std::string &key) const;

protected:
    // The window's language reaches the page once it is pushed.
    void changeEvent(QEvent *event) override;

private:
    struct Field
    {
        FieldSpec spec;
        QLineEdit *edit;
        ErrorText *error;
        QString seen;
    };

    void _typed(Field &field, const QString &text);
    QCoro::Task<void> _save();

    AppState &_state;
    std::vector<LayoutItem> _items;
    Values _values;
    Builder _build;
    std::vector<Field> _fields;
    std::map<std::string, std::int64_t, std::less<>> _editTimes;
    ErrorText *_pageError = nullptr;
    BusyButton *_saveButton = nullptr;
    SaveAction *_saving = nullptr;
};

} // namespace kelvora
