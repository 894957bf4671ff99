#pragma once

// The parts the home screen is made of: rounded cards in the theme's container colours, and
// the large tiles that open the record book's pages.

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace kelvora {

// A bundled icon ("icons/book.svg", black on nothing) in one colour, 24 px.
QPixmap homeIcon(const QString &name, const QColor &colour, qreal ratio);

// A rounded ground behind its children; the children's text takes the matching colour.
class HomeCard : public QWidget
{
    Q_OBJECT

public:
    enum class Tone { surface, secondary, error };

    explicit HomeCard(Tone tone = Tone::surface, QWidget *parent = nullptr);
    void setTone(Tone tone);
    Tone tone() const { return _tone; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void follow();

    Tone _tone;
    bool _following = false;
};

// A tile with an icon, its label and, when the count is 1 or more, a badge with the count.
class HomeTile : public QAbstractButton
{
    Q_OBJECT

public:
    // `icon` is the name of a bundled icon, "icons/book.svg".
    HomeTile(QString icon, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setBadge(int count);
    int badge() const { return _badge; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QRect labelRect(int width, int height) const;
    QString badgeText() const;
    int badgeWidth() const;
    void updateName();

    QString _icon;
    int _badge = 0;
};

} // namespace kelvora
