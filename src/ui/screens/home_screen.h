#pragma once

// What the application shows in the home phase: the banners about the device and the
// account, the cadet, the sync status with its "Sync now", and the tiles that open the record
// book, the voyages, the checks and the settings. It keeps nothing of its own: each refresh
// reads a snapshot of the application state and updates the widgets in place.

#include "ui/page_stack.h"
#include "ui/screens/home_pages.h"
#include "ui/screens/home_status.h"

#include <QWidget>

#include <array>

class QPushButton;

namespace kelvora {

class AppState;
class ErrorText;
class FilledButton;
class HomeCard;
class HomeTile;
class PlainLabel;

class HomeScreen : public QWidget, public PageFocus
{
    Q_OBJECT

public:
    explicit HomeScreen(AppState &state, HomePages pages = {}, QWidget *parent = nullptr);

    QWidget *firstFocus() const override;

    // Reads the state and updates every widget; AppState::changed schedules it.
    void refresh();
    // Updates every widget to show the snapshot.
    void showSnapshot(const HomeSnapshot &snapshot);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Banner
    {
        HomeCard *card = nullptr;
        PlainLabel *text = nullptr;
        QPushButton *action = nullptr;
    };

    void scheduleRefresh();
    void runBanner(HomeBanner banner);
    void open(const PageConstructor &page, const QString &name);
    void syncNow();

    AppState &_state;
    HomePages _pages;
    bool _refreshScheduled = false;

    PlainLabel *_title;
    std::array<Banner, 9> _banners;
    HomeCard *_cadet;
    PlainLabel *_cadetName;
    PlainLabel *_cadetSubtitle;
    HomeCard *_status;
    std::array<PlainLabel *, 7> _lines {};
    FilledButton *_syncNow;
    HomeTile *_book;
    HomeTile *_voyages;
    HomeTile *_checks;
    HomeTile *_settings;
};

} // namespace kelvora
