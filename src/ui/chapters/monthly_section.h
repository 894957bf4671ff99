#pragma once

// The chapter "confirmations": the months the package records as confirmed, then "Confirm a
// month": a begun voyage, one of its months, the book's department, a note and, for a month
// confirmed already, the reason for the correction; the captain or chief engineer signs it.

#include "ui/chapters/chapter_section.h"

#include <optional>
#include <string>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace kelvora {

class ErrorText;
class FieldLine;
class KeyedList;
class PlainLabel;
class SectionTitle;
class StateNotes;

class MonthlySection : public ChapterSection
{
    Q_OBJECT

public:
    explicit MonthlySection(ChapterFrame &frame, QWidget *parent = nullptr);

    void refresh(const ChapterContext &context) override;

private:
    void _monthly(const ChapterContext &context);
    void _monthlyInput(const ChapterContext &context);
    void _signMonth();

    // The list of recorded confirmations.
    PlainLabel *_noRows;
    KeyedList *_rows;
    // "Confirm a month".
    QWidget *_input;
    SectionTitle *_title;
    PlainLabel *_noMonth;
    QWidget *_form;
    PlainLabel *_voyageLabel;
    QComboBox *_voyage;
    QWidget *_monthBox;
    PlainLabel *_monthLabel;
    QComboBox *_month;
    FieldLine *_department;
    PlainLabel *_confirmed;
    StateNotes *_notes;
    PlainLabel *_noteLabel;
    QPlainTextEdit *_note;
    PlainLabel *_reasonLabel;
    QPlainTextEdit *_reason;
    ErrorText *_reasonError;
    QPushButton *_sign;

    std::optional<std::string> _chosenVoyage;
    std::optional<std::string> _chosenMonth;
    bool _reasonMissing = false;

    // What the last update offered.
    std::optional<VoyageInfo> _current;
    std::string _currentMonth;
    std::string _departmentKey;
    MonthlyView _view;
    QString _chapterTitle;
};

void addMonthlySections(ChapterSections &sections);

} // namespace kelvora
