#pragma once

// The COLREG checklist as a grid: a heading per group and a tile per item with its check box,
// its title, its signature line and notes, and its status chip. A tap anywhere on a tile
// toggles the item; every item can be ticked, whatever its status.

#include "signing/chapter_state.h"

#include <nlohmann/json.hpp>

#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;

namespace kelvora {

class AppLocalizations;
class KeyedList;
class PlainLabel;
class StateNotes;
class StatusChip;

class ColregTile : public QFrame
{
    Q_OBJECT

public:
    explicit ColregTile(QWidget *parent = nullptr);

    void setItem(const QString &title, const QString &signature, const QStringList &notes, const QString &status,
                 bool ticked);
    QCheckBox *check() const { return _check; }
    std::function<void(bool ticked)> onToggle;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCheckBox *_check;
    PlainLabel *_title;
    PlainLabel *_signature;
    StateNotes *_notes;
    StatusChip *_chip;
};

class GridForm : public QWidget
{
    Q_OBJECT

public:
    using Status = std::function<TaskView(std::string_view item)>;
    using Waiting = std::function<std::vector<LocalSignature>(std::string_view item)>;
    using Toggle = std::function<void(const std::string &item, bool ticked)>;

    explicit GridForm(Toggle toggle, QWidget *parent = nullptr);

    void setGrid(const AppLocalizations &l10n, const nlohmann::ordered_json &layout, const Status &status,
                 const Waiting &waiting, const std::set<std::string, std::less<>> &ticked);
    ColregTile *tile(const std::string &item) const;

private:
    Toggle _toggle;
    KeyedList *_items;
};

} // namespace kelvora
