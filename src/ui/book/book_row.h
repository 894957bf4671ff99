#pragma once

// One task or familiarisation item of the book screen: the check box in selection mode, the
// number or id with its level chip, the title, the signer line, the readiness and the status.

#include "signing/book_state.h"
#include "signing/readiness.h"

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;


namespace kelvora {

class AppLocalizations;
class LevelChip;
class PlainLabel;
class ReadyBadge;

namespace book {

// "signed", "also signed", "corrected"; "not signed" for every other status.
QString chipText(const AppLocalizations &l10n, const std::string &status);

// The non-empty ones of the signer, the day, the method's label and the local state's label,
// joined by " · ".
QString subLine(const AppLocalizations &l10n, const TaskView &view);

struct RowData
{
    // The task number or the item id.
    QString label = {};
    // The check box's control key: "task-" or "item-" and the label.
    QString key = {};
    bool ticked = false;
    QString title = {};
    TaskView view = {};
    std::optional<std::string> level = {};
    std::optional<TaskReady> ready = {};
    bool selectable = true;
    bool opens = false;
};

class StatusChip : public QLabel
{
    Q_OBJECT

public:
    explicit StatusChip(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class BookRow : public QAbstractButton
{
    Q_OBJECT

public:
    // Ticked: the check box, or a tap in selection mode, asks for the new tick.
    using Ticked = std::function<void(bool ticked)>;
    using Locked = std::function<void()>;
    using Open = std::function<void()>;

    explicit BookRow(QWidget *parent = nullptr);

    void show(const RowData &data, bool selectionMode, Ticked ticked, Locked locked, Open open);

    QCheckBox *checkBox() const { return _check; }
    const RowData &data() const { return _data; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _tap();

    RowData _data;
    bool _selectionMode = false;
    Ticked _ticked;
    Locked _locked;
    Open _open;
    QCheckBox *_check;
    PlainLabel *_label;
    LevelChip *_level = nullptr;
    PlainLabel *_title;
    PlainLabel *_sub;
    ReadyBadge *_ready = nullptr;
    StatusChip *_chip;
    QWidget *_levelSlot;
    QWidget *_readySlot;
};

} // namespace book
} // namespace kelvora
