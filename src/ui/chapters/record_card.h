#pragma once

// One record form as a card: its title, the filled fields, the state of its local edits, what
// the web kept and what the server put aside, and the "Edit" button while it may be changed.

#include "signing/forms_state.h"
#include "ui/chapters/record_items.h"

#include <QFrame>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace kelvora {

class PlainLabel;

struct RecordCardContent
{
    QString title;
    std::optional<QString> subtitle;
    std::vector<LayoutItem> items;
    FormRecordView record;
    // No "Edit" button without one.
    std::function<void()> edit;
    QString editKey;
    // The field "name" is left off, since the title shows it.
    bool hideName = false;
};

class RecordCard : public QFrame
{
    Q_OBJECT

public:
    explicit RecordCard(QWidget *parent = nullptr);

    // Updates the card in place.
    void setContent(RecordCardContent content);

private:
    RecordCardContent _content;
    PlainLabel *_title;
    PlainLabel *_subtitle;
    QWidget *_lineBox;
    QVBoxLayout *_lines;
    PlainLabel *_empty;
    PlainLabel *_local;
    PlainLabel *_webNewer;
    PlainLabel *_check;
    QPushButton *_edit;
};

} // namespace kelvora
