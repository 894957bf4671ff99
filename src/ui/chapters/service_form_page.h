#pragma once

// "Fill in the figures": the cadet's sea-service figures of one voyage, one text field per field
// the layout keeps. A field left at its calculated value is saved empty, so that the calculation
// stays live. Save appends an unsigned "service.save" entry; pushed with pushForResult<bool>, the
// page ends with true after the append.

#include "signing/chapter_state.h"
#include "signing/voyages.h"
#include "ui/page_stack.h"
#include "ui/chapters/service_rules.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <string>
#include <vector>

class QLineEdit;

namespace kelvora {

class AppState;
class BusyButton;
class ErrorText;
class PlainLabel;
class SaveAction;

class ServiceFormPage : public QWidget, public PageFocus
{
    Q_OBJECT

public:
    ServiceFormPage(AppState &state, std::string book, nlohmann::ordered_json layout, VoyageInfo voyage,
                    ServiceView view, QWidget *parent = nullptr);

    QWidget *firstFocus() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Field
    {
        std::string key;
        PlainLabel *label;
        QLineEdit *edit;
        PlainLabel *calculated;
        ErrorText *error;
    };

    void _texts();
    ServiceTexts _current() const;
    void _showCalculated();
    QCoro::Task<void> _save();

    AppState &_app;
    std::string _book;
    nlohmann::ordered_json _layout;
    VoyageInfo _voyage;
    OrderedMap<std::string> _calc;
    PlainLabel *_title;
    PlainLabel *_voyageLine;
    std::vector<Field> _fields;
    ErrorText *_pageError;
    BusyButton *_saveButton;
    SaveAction *_saving;
};

} // namespace kelvora
