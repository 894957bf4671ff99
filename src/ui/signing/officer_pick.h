#pragma once

// The officer step of the signing flow: who may sign for the voyage, one tile each, and the
// way into registration. The flow hands it the values and the actions; it keeps none of its own.

#include "signing/book_state.h"
#include "ui/signing/officer_choices.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;

namespace kelvora {

class AppLocalizations;
class ErrorText;
class KeyedList;
class PlainLabel;

// One officer: a person icon (crossed out while it cannot be tapped), the name and the tile's
// lines under it, wrapped to the width.
class OfficerTileButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit OfficerTileButton(QWidget *parent = nullptr);

    void setTile(const OfficerTile &tile);
    const OfficerTile &tile() const { return _tile; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont nameFont() const;
    QFont lineFont() const;
    int textWidth(int width) const;

    OfficerTile _tile;
};

class OfficerPick : public QWidget
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void(const OfficerChoice &)> onChoose;
        std::function<void(const OfficerChoice &)> onSetPin;
        std::function<void()> onRegister;
    };

    OfficerPick(const AppLocalizations &l10n, Actions actions, QWidget *parent = nullptr);

    void showOfficers(std::vector<OfficerChoice> choices, const OfficerLocks &locks, bool noServerOfficers,
              const std::optional<QString> &refusal);
    QWidget *firstFocus() const;

private:
    void tapped(const QString &key);

    const AppLocalizations &_l10n;
    Actions _actions;
    std::vector<OfficerChoice> _choices;
    OfficerLocks _locks;
    ErrorText *_refusal;
    PlainLabel *_noServerOfficers;
    KeyedList *_tiles;
    QPushButton *_register;
};

} // namespace kelvora
