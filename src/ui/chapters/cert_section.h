#pragma once

// The steering certificate at the end of the chapter "steering": the hours at the wheel per
// steering mode, their total, the warnings below 10 hours and below each minimum, and the
// officer's button. The first press turns the hours into inputs filled from the certificate;
// later presses sign it.

#include "ui/chapters/chapter_section.h"

#include "documents/ordered_map.h"

#include <map>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

namespace kelvora {

class ErrorText;
class FieldLine;
class KeyedList;
class PlainLabel;
class SectionTitle;
class StateNotes;
class StatusChip;

// The certificate's lines or inputs, totals and notes. Every mode shows: those of the layout's
// hour fields in layout order, then any mode the layout lacks, labelled by its key, so that an
// error of signing always has a field to stand under.
class CertForm : public QWidget
{
    Q_OBJECT

public:
    struct Content
    {
        nlohmann::ordered_json layout = nlohmann::ordered_json::object();
        std::optional<CertView> view = {};
        OrderedMap<std::int64_t> minimums = {};
        std::optional<nlohmann::ordered_json> summary = {};
    };

    explicit CertForm(QWidget *parent = nullptr);

    void setContent(Content content);
    const Content &content() const { return _content; }
    // Turns the lines into inputs holding the certificate's hours; once only.
    void startEditing();
    bool editing() const { return _editing; }
    // The modes in the order shown, with their labels and the unit.
    std::vector<std::pair<std::string, QString>> labels() const;
    QString unit() const;
    // The typed text of each mode; empty before editing.
    OrderedMap<QString> texts() const;
    // Replaces every mode's error text; a mode without one is cleared.
    void showErrors(const OrderedMap<QString> &errors);
    // The current hours: typed when editing, else the certificate's.
    OrderedMap<std::int64_t> hours() const;

private:
    struct Mode
    {
        QWidget *box;
        PlainLabel *line;
        QWidget *inputBox;
        PlainLabel *label;
        QLineEdit *edit;
        PlainLabel *unit;
        PlainLabel *minimum;
        ErrorText *error;
    };

    Mode &_mode(const std::string &mode);
    void _totals();

    Content _content;
    bool _editing = false;
    PlainLabel *_signLine;
    StatusChip *_chip;
    KeyedList *_modes;
    std::map<std::string, Mode> _parts;
    PlainLabel *_total;
    StateNotes *_warnings;
    StateNotes *_notes;
};

class CertSection : public ChapterSection
{
    Q_OBJECT

public:
    explicit CertSection(ChapterFrame &frame, QWidget *parent = nullptr);

    void refresh(const ChapterContext &context) override;

private:
    void _press();
    void _signCert();

    QWidget *_box;
    SectionTitle *_title;
    CertForm *_form;
    QPushButton *_sign;
    QString _sectionTitle;
    QString _chapterTitle;
};

void addCertSections(ChapterSections &sections);

} // namespace kelvora
