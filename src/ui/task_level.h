#pragma once

// The level of a record-book task ("compulsory", "recommended", "second", "second_compulsory",
// "tanker"; anything else is no level): its label, its colours and its chip.

#include <QColor>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <optional>

namespace kelvora {

class AppLocalizations;
struct Theme;

struct TaskLevel
{
    static std::optional<QString> label(const AppLocalizations &l10n, QStringView level);
    // The edge of a task's row and of its chip.
    static std::optional<QColor> edge(const Theme &theme, QStringView level);
    // The ground of a task's row.
    static std::optional<QColor> background(const Theme &theme, QStringView level);
};

struct ChipColours
{
    QColor text;
    QColor fill;
    QColor border;

    bool operator==(const ChipColours &) const = default;
};

// The level in a pill-shaped chip; no level takes no room at all.
class LevelChip : public QWidget
{
    Q_OBJECT

public:
    explicit LevelChip(const QString &level, QWidget *parent = nullptr);

    QString level() const { return _level; }
    std::optional<QString> label() const;
    static ChipColours colours(const Theme &theme, QStringView level);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void follow();

    QString _level;
};

} // namespace kelvora
