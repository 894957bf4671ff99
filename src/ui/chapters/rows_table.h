#pragma once

// The rows of a row chapter as cards, reconciled by ref: the day and the status chip, the value
// of each column, the signature line, the notes about local entries, and what the chapter puts
// under a row. A draft that this device or the server keeps as the cadet's opens on a tap when
// the table has an edit action.

#include "signing/chapter_state.h"
#include "ui/chapters/voyage_days.h"

#include <nlohmann/json.hpp>

#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace kelvora {

class AppLocalizations;
class KeyedList;
class PlainLabel;
class StateNotes;
class StatusChip;

class RowCard : public QFrame
{
    Q_OBJECT

public:
    explicit RowCard(QWidget *parent = nullptr);

    void setRow(const AppLocalizations &l10n, const nlohmann::ordered_json &layout, const nlohmann::ordered_json *labels,
              const RowView &row, const ShipNames &shipNames, bool opens);
    void setExtra(QWidget *extra);
    std::function<void()> onOpen;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool _opens = false;
    PlainLabel *_day;
    StatusChip *_chip;
    QVBoxLayout *_fields;
    PlainLabel *_signLine;
    StateNotes *_notes;
    QVBoxLayout *_extra;
};

class RowsTable : public QWidget
{
    Q_OBJECT

public:
    using Edit = std::function<void(const std::string &ref)>;
    // Made once for each row's card; it stays with the card.
    using Extra = std::function<QWidget *(const std::string &ref)>;

    explicit RowsTable(Edit edit = {}, Extra extra = {}, QWidget *parent = nullptr);

    void setRows(const AppLocalizations &l10n, const nlohmann::ordered_json &layout,
                 const nlohmann::ordered_json *labels, const std::vector<RowView> &rows, const ShipNames &shipNames);
    RowCard *card(const std::string &ref) const;

private:
    Edit _edit;
    Extra _extra;
    PlainLabel *_empty;
    KeyedList *_cards;
};

} // namespace kelvora
