/*
 * Shows evidence items one at a time on a page with a title bar, a pager and two arrow buttons.
 * The constructor builds a pager page for each item up front, and _page adds one entry to _images
 * each time, null for a video, so one index fits the pager, _items and _images alike. Buttons,
 * keys and callers all move through setCurrentIndex, which clamps the index and then updates the
 * position text and the arrows. openEvidenceViewer is the way in from other screens: it refuses an
 * empty list and pushes the viewer on the page stack.
 */
#include "ui/evidence/evidence_viewer.h"

#include "l10n/app_localizations.h"
#include "ui/elements.h"
#include "ui/evidence/evidence_icons.h"
#include "ui/evidence/evidence_image.h"
#include "ui/evidence/evidence_texts.h"
#include "ui/evidence/play_evidence_video.h"
#include "ui/page_stack.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {

const TextPair kTitle { QStringLiteral("Tõendid"), QStringLiteral("Evidence") };
const TextPair kNotDownloaded { QStringLiteral("Pilt pole veel alla laaditud"),
                                QStringLiteral("Picture not downloaded yet") };
// The same wording stands in evidence_texts.cpp for the state line below the pane, so change both
// together.
const TextPair kWebVideo { QStringLiteral("Video – vaata veebis"), QStringLiteral("Video – open on the web") };
const TextPair kPlay { QStringLiteral("Esita video"), QStringLiteral("Play the video") };
const TextPair kBack { QStringLiteral("Tagasi"), QStringLiteral("Back") };
const TextPair kPrevious { QStringLiteral("Eelmine"), QStringLiteral("Previous") };
const TextPair kNext { QStringLiteral("Järgmine"), QStringLiteral("Next") };

constexpr int kIconSide = 24;
constexpr int kLargeIconSide = 72;
constexpr int kPlayIconSide = 20;

// The filled button of the theme with an icon before its label.
class IconFilledButton : public FilledButton
{
public:
    IconFilledButton(QString iconName, const QString &label)
        : FilledButton(label)
        , _iconName(std::move(iconName))
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Widens the themed button by the icon and its gap of 8, 28 pixels in all.
    QSize sizeHint() const override { return FilledButton::sizeHint() + QSize(kPlayIconSide + 8, 0); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base paints background and label first, so the icon lands on top; its painting must
        // be over before another QPainter opens on this widget.
        FilledButton::paintEvent(event);
        const Theme &theme = themeOf(this);
        // The label's width is measured in titleSmall to find where a centred label starts; this
        // has to be the font the base draws with, or the icon drifts from the text.
        const QFontMetrics metrics(theme.titleSmall.font(font()));
        const int textWidth = metrics.horizontalAdvance(text());
        // With a width of 200 and a text of 100 the label starts at 50 and the icon at 50 - 20 - 8
        // = 22. In a narrow button the value can turn negative, and the 4 below keeps the icon
        // inside.
        const int left = (width() - textWidth) / 2 - kPlayIconSide - 8;
        const QColor colour = isEnabled() ? theme.colours.onPrimary : withOpacity(theme.colours.onSurface, 0.38);
        QPainter(this).drawPixmap(QPoint(std::max(4, left), (height() - kPlayIconSide) / 2),
                                  evidenceIcon(_iconName, colour, kPlayIconSide, devicePixelRatioF()));
    }

private:
    QString _iconName;
};

QToolButton *iconButton(const QString &name, const QString &icon, const QString &label, const Theme &theme)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(evidenceButtonIcon(icon, theme.colours.onSurface, theme.palette().color(QPalette::HighlightedText),
                                       kIconSide));
    button->setIconSize({ kIconSide, kIconSide });
    button->setAutoRaise(true);
    button->setToolTip(label);
    // The button shows only an icon, so this name is all a screen reader has to announce.
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

PlainLabel *centredText(const QString &text)
{
    auto *label = new PlainLabel(text);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

EvidenceViewer::EvidenceViewer(EvidenceViewing viewing, std::vector<EvidenceItem> items, int initialIndex,
                               QWidget *parent)
    : QWidget(parent)
    , _viewing(std::move(viewing))
    , _items(std::move(items))
    , _pager(new QStackedWidget)
    , _position(new QLabel)
{
    const Theme &theme = themeOf(parent);
    const AppLocalizations &l10n = AppLocalizations::of(parent);
    setObjectName(QStringLiteral("evidenceViewer"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    auto *bar = new QHBoxLayout;
    auto *back = iconButton(QStringLiteral("evidenceBack"), QStringLiteral("icons/chevron_left.svg"), kBack.in(l10n),
                            theme);
    // The stack is looked up at the click, not while the viewer is being built; outside a stack
    // the button does nothing.
    connect(back, &QToolButton::clicked, this, [this] {
        if (PageStack *stack = PageStack::of(this))
            stack->back();
    });
    bar->addWidget(back);
    auto *title = new QLabel(kTitle.in(l10n));
    title->setFont(theme.titleLarge.font(title->font()));
    title->setAccessibleName(kTitle.in(l10n));
    bar->addWidget(title, 1);
    _position->setObjectName(QStringLiteral("evidencePosition"));
    bar->addWidget(_position);
    layout->addLayout(bar);

    // Reads the member, since the parameter was moved from above. The order of the pages has to
    // follow _items, as indices are shared.
    for (const EvidenceItem &item : _items)
        _pager->addWidget(_page(item));
    layout->addWidget(_pager, 1);

    auto *arrows = new QHBoxLayout;
    _previous = iconButton(QStringLiteral("evidencePrevious"), QStringLiteral("icons/chevron_left.svg"),
                           kPrevious.in(l10n), theme);
    _next = iconButton(QStringLiteral("evidenceNext"), QStringLiteral("icons/chevron_right.svg"), kNext.in(l10n),
                       theme);
    connect(_previous, &QToolButton::clicked, this, &EvidenceViewer::showPrevious);
    connect(_next, &QToolButton::clicked, this, &EvidenceViewer::showNext);
    arrows->addStretch();
    arrows->addWidget(_previous);
    arrows->addSpacing(24);
    arrows->addWidget(_next);
    arrows->addStretch();
    layout->addLayout(arrows);

    // A click or the Tab key can bring the focus back to the page after one of its buttons took
    // it, so the keys work again.
    setFocusPolicy(Qt::StrongFocus);
    // Has to come last: _updatePosition uses both arrow buttons, which have no value until they
    // are created above.
    setCurrentIndex(initialIndex);
}

QWidget *EvidenceViewer::_page(const EvidenceItem &item)
{
    // Called only from the constructor, where parentWidget() is already the parent given to
    // QWidget.
    const Theme &theme = themeOf(parentWidget());
    const AppLocalizations &l10n = AppLocalizations::of(parentWidget());
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (item.isVideo()) {
        layout->addWidget(_videoPane(item), 1);
        // Keeps _images in step with the pager; without the null entry, zooming after a video
        // would reach the wrong photo.
        _images.push_back(nullptr);
    } else {
        // The store is dereferenced here, so viewing.store must be set whenever the list holds a
        // photo.
        auto *image = new EvidenceImage(*_viewing.store, QString::fromStdString(item.evidenceUuid), std::nullopt,
                                        Qt::KeepAspectRatio, centredText(kNotDownloaded.in(l10n)));
        image->setObjectName(QStringLiteral("evidenceImage-") + QString::fromStdString(item.evidenceUuid));
        image->setZoomable(true);
        layout->addWidget(image, 1);
        _images.push_back(image);
    }
    if (!item.caption.empty()) {
        auto *caption = new PlainLabel(QString::fromStdString(item.caption));
        caption->setFont(theme.titleMedium.font(caption->font()));
        layout->addWidget(caption);
    }
    auto *line = new PlainLabel(evidenceDayAndState(l10n, item));
    line->setObjectName(QStringLiteral("evidenceLine"));
    layout->addWidget(line);
    return page;
}

QWidget *EvidenceViewer::_videoPane(const EvidenceItem &item)
{
    const Theme &theme = themeOf(parentWidget());
    const AppLocalizations &l10n = AppLocalizations::of(parentWidget());
    auto *pane = new QWidget;
    auto *layout = new QVBoxLayout(pane);
    layout->addStretch();
    // A video marked webVideo gets the hint even if hasFile is set; the play button needs both a
    // file and another state.
    if (!item.hasFile || item.state == EvidenceState::webVideo) {
        auto *icon = new QLabel;
        icon->setPixmap(evidenceIcon(QStringLiteral("icons/video_camera.svg"), theme.colours.onSurfaceVariant,
                                     kLargeIconSide, devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
        auto *text = centredText(kWebVideo.in(l10n));
        text->setObjectName(QStringLiteral("evidenceWebVideo"));
        layout->addWidget(text);
    } else {
        auto *play = new IconFilledButton(QStringLiteral("icons/play.svg"), kPlay.in(l10n));
        play->setObjectName(QStringLiteral("evidencePlay"));
        play->setAccessibleName(kPlay.in(l10n));
        // The lambda keeps its own copy of the item. The returned task is not awaited: a QCoro
        // task starts at the call and runs on by itself. The button serves as the context through
        // which a failure message finds the page stack.
        connect(play, &QPushButton::clicked, this, [this, play, item] {
            playEvidenceVideo(play, _viewing, item);
        });
        layout->addWidget(play, 0, Qt::AlignCenter);
    }
    layout->addStretch();
    return pane;
}

int EvidenceViewer::currentIndex() const
{
    return _pager->currentIndex();
}

QWidget *EvidenceViewer::currentPage() const
{
    return _pager->currentWidget();
}

void EvidenceViewer::setCurrentIndex(int index)
{
    // Without items the upper bound would be -1, below the lower one, which std::clamp does not
    // allow.
    if (_items.empty())
        return;
    // With five items, 5 becomes 4 and -1 becomes 0, so showNext and showPrevious need no check of
    // their own at the ends.
    _pager->setCurrentIndex(std::clamp(index, 0, count() - 1));
    _updatePosition();
}

void EvidenceViewer::_updatePosition()
{
    const int index = currentIndex();
    // The index counts from 0 and the text from 1: index 0 of five reads "1 / 5", with the
    // previous arrow disabled.
    _position->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(count()));
    _position->setAccessibleName(_position->text());
    _previous->setEnabled(index > 0);
    _next->setEnabled(index + 1 < count());
}

EvidenceImage *EvidenceViewer::_currentImage() const
{
    const int index = currentIndex();
    // Null on a video page, and for an empty pager, whose index is -1.
    return index >= 0 && index < int(_images.size()) ? _images[std::size_t(index)] : nullptr;
}

void EvidenceViewer::refresh()
{
    // Goes through all pages, not just the visible one, because every photo's widget exists from
    // the start.
    for (EvidenceImage *image : _images) {
        if (image)
            image->refresh();
    }
}

void EvidenceViewer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The page itself takes the keys first: the arrows move through the items, + and - zoom.
    setFocus(Qt::OtherFocusReason);
}

void EvidenceViewer::keyPressEvent(QKeyEvent *event)
{
    EvidenceImage *image = _currentImage();
    switch (event->key()) {
    case Qt::Key_Left:
        showPrevious();
        return;
    case Qt::Key_Right:
        showNext();
        return;
    case Qt::Key_Plus:
    // On many keyboards plus is Shift and the equals key, so this allows zooming in without Shift.
    case Qt::Key_Equal:
        if (image)
            image->zoomBy(1.25);
        return;
    case Qt::Key_Minus:
        // 0.8 is 1 / 1.25, so one step out undoes one step in. On a video page the zoom keys are
        // consumed without effect.
        if (image)
            image->zoomBy(0.8);
        return;
    case Qt::Key_0:
        if (image)
            image->resetZoom();
        return;
    default:
        // The base leaves keys it does not use unaccepted, so they travel on to the parent
        // widgets.
        QWidget::keyPressEvent(event);
    }
}

EvidenceViewer *openEvidenceViewer(QWidget *context, EvidenceViewing viewing, std::vector<EvidenceItem> items,
                                   int index)
{
    PageStack *stack = PageStack::of(context);
    if (!stack || items.empty())
        return nullptr;
    // The stack is passed as parent already here because the constructor takes theme and language
    // from its parent, before push is called.
    auto *viewer = new EvidenceViewer(std::move(viewing), std::move(items), index, stack);
    stack->push(viewer, QStringLiteral("evidence"));
    return viewer;
}

} // namespace kelvora
