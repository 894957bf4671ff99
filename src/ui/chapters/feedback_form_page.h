#pragma once

// The officer's feedback page of one assignment: a grade for every criterion of the school's
// feedback form, a comment where needed, the free text and, for an officer who signed before,
// the reason of the correction. Pushed with pushForResult<FeedbackInput>; leaving it gives none.

#include "ui/chapters/feedback_rules.h"
#include "ui/page_stack.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QWidget>

#include <map>
#include <vector>

namespace kelvora {

class ErrorText;
class FilledButton;
class LimitedTextEdit;
class PlainLabel;
class RatingsForm;

class FeedbackFormPage : public QWidget, public PageFocus
{
    Q_OBJECT

public:
    FeedbackFormPage(nlohmann::ordered_json form, QString title, std::vector<QString> raters,
                     QWidget *parent = nullptr);

    QWidget *firstFocus() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void _refresh();
    void _continue();

    nlohmann::ordered_json _form;
    std::vector<QString> _raters;
    std::map<QString, QString> _grades;
    PlainLabel *_signed = nullptr;
    RatingsForm *_ratings = nullptr;
    PlainLabel *_otherLabel = nullptr;
    LimitedTextEdit *_other = nullptr;
    PlainLabel *_reasonLabel = nullptr;
    LimitedTextEdit *_reason = nullptr;
    ErrorText *_error = nullptr;
    FilledButton *_continueButton = nullptr;
};

} // namespace kelvora
