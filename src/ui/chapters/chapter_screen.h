#pragma once

// One chapter of one record book as a page: the title bar, the chapter's title and its
// introduction, then the sections registered for the chapter key (chapter_section.h). It
// follows the application state through a LogWatch and rebuilds the chapter's view from the
// current package and the log read last on every update.

#include "ui/chapters/chapter_section.h"
#include "ui/log_watch.h"
#include "ui/page_stack.h"
#include "ui/signing/sign_request.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <string>
#include <vector>

class QTimer;
class QVBoxLayout;

namespace kelvora {

class AppState;
class ElidedLine;
class PlainLabel;

struct ChapterScreenParts
{
    // The signing flow; the real one when empty.
    OpenSignFlow openSignFlow = {};
    // The makers of the sections; the installed ones when null.
    const ChapterSections *sections = nullptr;
};

class ChapterScreen : public QWidget, public ChapterFrame, public PageFocus
{
    Q_OBJECT

public:
    ChapterScreen(AppState &app, std::string book, std::string chapterKey, ChapterScreenParts parts = {},
                  QWidget *parent = nullptr);
    ~ChapterScreen() override;

    QWidget *firstFocus() const override;

    AppState &app() const override { return _app; }
    const std::string &book() const override { return _book; }
    const std::string &chapterKey() const override { return _key; }
    QWidget *screen() override { return this; }
    QString title(const PackageView &package, QStringView lang) const override;
    std::string version() const override;
    std::string today() const override;
    DayRange voyageRange(const VoyageInfo &voyage, bool toToday = false) const override;
    void sign(SignRequest request, std::function<void()> onSaved = {}) override;
    void openPage(PageBuilder builder) override;
    void refreshSoon() override;

    bool signing() const { return _signing; }
    bool pageOpen() const { return _pageOpen; }

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Slot
    {
        QPointer<ChapterSection> section;
        QWidget *holder;
        PlainLabel *broken;
    };

    void refresh();
    PackageView _package() const;
    nlohmann::ordered_json _chapterEntry(const PackageView &package) const;
    QCoro::Task<void> _sign(SignRequest request, std::function<void()> onSaved);
    QCoro::Task<void> _openPage(PageBuilder builder);

    AppState &_app;
    std::string _book;
    std::string _key;
    OpenSignFlow _openSignFlow;
    QString _lang;
    bool _shownOnce = false;
    bool _signing = false;
    bool _pageOpen = false;
    QTimer *_refreshTimer;
    ElidedLine *_titleBar;
    PlainLabel *_heading;
    QWidget *_intro;
    QVBoxLayout *_introLines;
    PlainLabel *_noRows;
    std::vector<Slot> _slots;
    LogWatch _watch;
};

// The chapter page as the book screen opens it.
QWidget *makeChapterScreen(AppState &app, const std::string &book, const std::string &chapterKey);

} // namespace kelvora
