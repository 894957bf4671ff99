/*
 * Makes the pen buttons officers press and picks the section makers for a chapter key.
 * officerButton() builds an OfficerButton, which keeps its label as a TextPair and works out text
 * and icon again when language, palette or parent changes; setOfficerLabel() goes through the same
 * step. ChapterSections stores makers in the order of adding, and makersFor() filters and sorts on
 * each call, leaving the stored list as it is.
 */
#include "ui/chapters/chapter_section.h"

#include "l10n/app_localizations.h"

#include <QByteArray>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace kelvora {

namespace {

QPixmap penIcon(int size, const QColor &colour, qreal ratio)
{
    // "C" is a placeholder for the stroke colour, matched with its quotes so that just the
    // attribute values change. HexRgb leaves out the alpha.
    const QByteArray svg =
        QByteArrayLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                          R"(<path d="M4 20l1.2-4.6L15.8 4.8a2 2 0 0 1 2.8 0l0.6 0.6a2 2 0 0 1 0 2.8L8.6 18.8z")"
                          R"( fill="none" stroke="C" stroke-width="1.8" stroke-linejoin="round"/>)"
                          R"(<path d="M13.6 7l3.4 3.4" stroke="C" stroke-width="1.8"/></svg>)")
            .replace("\"C\"", '"' + colour.name(QColor::HexRgb).toLatin1() + '"');
    // Rounded up to whole device pixels: size 18 at ratio 1.25 is 22.5, so 23.
    const int pixels = int(std::ceil(size * ratio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    // Set after painting, so the drawing fills the pixmap in device pixels; from here on Qt scales
    // it back to the logical size.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// Follows the window's language and colours once it sits in one.
class OfficerButton : public QPushButton
{
public:
    OfficerButton(const TextPair &label, QWidget *parent)
        : QPushButton(parent)
        , _label(label)
    {
        follow();
    }

    void setLabel(const TextPair &label)
    {
        _label = label;
        follow();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QPushButton::changeEvent(event);
        // A new parent may bring another language or palette, so it counts as a change too.
        if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange
            || event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            follow();
    }

private:
    void follow()
    {
        const QString text = _label.in(this);
        if (text != this->text())
            setText(text);
        setAccessibleName(text);
        // The icon is a finished bitmap with the colour drawn in, so a palette change needs a new
        // one.
        setIcon(QIcon(penIcon(18, palette().color(QPalette::ButtonText), devicePixelRatioF())));
    }

    TextPair _label;
};

} // namespace

std::string later(const std::string &day, const std::optional<std::string> &other)
{
    // Days are "YYYY-MM-DD", so text order is date order.
    if (other && day <= *other)
        return *other;
    return day;
}

QPushButton *officerButton(const QString &controlKey, const TextPair &label, std::function<void()> action,
                           QWidget *parent)
{
    auto *button = new OfficerButton(label, parent);
    button->setObjectName(controlKey);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The button is the context object, so the connection and the action it holds end with it.
    // Calling an empty std::function would throw, hence the test.
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

void setOfficerLabel(QPushButton *button, const TextPair &label)
{
    // OfficerButton has no Q_OBJECT, so qobject_cast cannot pick it out; other buttons and null
    // are left alone.
    if (auto *officer = dynamic_cast<OfficerButton *>(button))
        officer->setLabel(label);
}

// The frame is kept by reference and must outlive the section.
ChapterSection::ChapterSection(ChapterFrame &frame, QWidget *parent)
    : QWidget(parent)
    , _frame(frame)
{ }

void ChapterSections::add(std::string key, Maker make, int place)
{
    _items.push_back({ std::move(key), std::move(make), place });
}

std::vector<ChapterSections::Maker> ChapterSections::makersFor(std::string_view key) const
{
    std::vector<const Item *> found;
    for (const Item &item : _items)
        if (item.key == key)
            found.push_back(&item);
    // Stable, so equal places keep the order of adding: places 0, -1, 0 come out as second, first,
    // third.
    std::stable_sort(found.begin(), found.end(), [](const Item *a, const Item *b) { return a->place < b->place; });
    std::vector<Maker> makers;
    for (const Item *item : found)
        makers.push_back(item->make);
    return makers;
}

} // namespace kelvora
