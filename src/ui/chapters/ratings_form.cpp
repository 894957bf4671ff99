/*
 * Draws grading rows: for each criterion a title, a wrapping line of chips and, where asked, a
 * comment field with a length limit. The selection lives in the values given to setValues and not
 * in the chips. A click reports criterion and grade to the change callback, and the owner has to
 * answer with setValues for the selection to move. Rows, values and callback may be set in any
 * order, because values and callback are kept and applied whenever rows are built.
 */
#include "ui/chapters/ratings_form.h"

#include "ui/elements.h"
#include "ui/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {

constexpr int kChipGap = 8;
constexpr int kChipPaddingX = 12;
constexpr int kChipHeight = 32;
constexpr int kRowGap = 12;

// A selectable pill: outlined, filled with the secondary container while selected.
class ChoiceChip : public QPushButton
{
public:
    ChoiceChip(const QString &label, QWidget *parent)
        : QPushButton(label, parent)
    {
        setCheckable(true);
        // Push buttons in a dialog are auto-default, so Enter on a focused chip would press it.
        setAutoDefault(false);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // A label 40 pixels wide gives 40 + 2 * 12 = 64; one of 5 would give 29 and is raised to
        // 32, so a chip is at least as wide as it is high.
        return { std::max(kChipHeight, fontMetrics().horizontalAdvance(text()) + 2 * kChipPaddingX), kChipHeight };
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColours &colours = themeOf(this).colours;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen one pixel wide is centred on its path; the half-pixel inset puts it on whole
        // pixels and inside the widget. At width 64 the box runs from 0.5 to 63.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = 8;
        QColor ground = isChecked() ? colours.secondaryContainer : QColor(Qt::transparent);
        QColor ink = isChecked() ? colours.onSecondaryContainer : colours.onSurface;
        QColor edge = isChecked() ? colours.secondaryContainer : colours.outline;
        // A checked chip keeps a faint fill when disabled, so a read-only form still shows the
        // grade.
        if (!isEnabled()) {
            ground = isChecked() ? withOpacity(colours.onSurface, 0.12) : ground;
            ink = withOpacity(colours.onSurface, 0.38);
            edge = withOpacity(colours.onSurface, 0.12);
        }
        painter.setPen(QPen(edge, 1));
        painter.setBrush(ground);
        painter.drawRoundedRect(box, radius, radius);
        // The ring lies one pixel further in: its two-pixel pen covers 0.5 to 2.5 from the edge
        // and is not clipped. The smaller radius keeps its corners parallel to the outline.
        if (hasFocus()) {
            painter.setPen(QPen(colours.primary, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
        }
        painter.setPen(ink);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// Its chips side by side, wrapping onto further lines when the width is short.
class ChipLine : public QWidget
{
public:
    explicit ChipLine(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        // A narrower line needs more rows; without height-for-width a layout would go by the size
        // hint, which has room for one.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void add(QPushButton *chip)
    {
        // The line becomes the chip's parent and so its owner. Chips are shown in the order they
        // are added.
        chip->setParent(this);
        _chips.push_back(chip);
        updateGeometry();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override
    {
        int width = 0;
        for (const QPushButton *chip : _chips)
            width += chip->sizeHint().width() + kChipGap;
        // Each chip counted a gap after itself, so the last one is taken off; without chips that
        // would be -8, hence the max.
        return { std::max(0, width - kChipGap), kChipHeight };
    }
    QSize minimumSizeHint() const override
    {
        // The widest chip sets the minimum, since everything else can wrap.
        int width = 0;
        for (const QPushButton *chip : _chips)
            width = std::max(width, chip->sizeHint().width());
        return { width, kChipHeight };
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

private:
    // Walks the chips once for both uses, measuring and moving, so the announced height matches
    // the arrangement. Three chips of 64 in a width of 140: the first at 0, the second at 72, the
    // third would reach 208 and goes to x 0, y 40; the height is 72.
    int place(int width, bool move) const
    {
        int x = 0;
        int y = 0;
        for (QPushButton *chip : _chips) {
            const QSize size = chip->sizeHint();
            // The test for x > 0 keeps a chip wider than the line from leaving an empty row above
            // it.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += kChipHeight + kChipGap;
            }
            // A chip wider than the line is narrowed to it, but to no less than one pixel.
            if (move)
                chip->setGeometry(x, y, std::min(size.width(), std::max(width, 1)), size.height());
            x += size.width() + kChipGap;
        }
        return _chips.empty() ? 0 : y + kChipHeight;
    }

    std::vector<QPushButton *> _chips;
};

} // namespace

LimitedTextEdit::LimitedTextEdit(std::optional<int> limit, int lines, QWidget *parent)
    : QPlainTextEdit(parent)
    , _limit(limit)
{
    setTabChangesFocus(true);
    setFixedHeight(fontMetrics().lineSpacing() * lines + 16);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = toPlainText();
        // Cutting the text emits textChanged again; that nested run finds it within the limit and
        // emits `typed`, so the outer one returns without a second signal.
        if (_limit && text.size() > *_limit) {
            setPlainText(text.left(*_limit));
            moveCursor(QTextCursor::End);
            return;
        }
        if (!_filling)
            Q_EMIT typed();
    });
}

void LimitedTextEdit::fill(const QString &text)
{
    // Setting the same text again would lose the cursor position and the undo history.
    if (text == toPlainText())
        return;
    // A flag and not a signal block, so other listeners of textChanged still hear of the new text.
    _filling = true;
    setPlainText(_limit ? text.left(*_limit) : text);
    _filling = false;
}

RatingsForm::RatingsForm(QString keyPrefix, QWidget *parent)
    : QWidget(parent)
    , _keyPrefix(std::move(keyPrefix))
    , _column(new QVBoxLayout(this))
{
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(4);
}

void RatingsForm::setRows(const std::vector<RatingChoice> &criteria, const std::vector<RatingChoice> &options,
                          const RatingComments &comments)
{
    // Unchanged input keeps the widgets, and with them the focus and the cursor in a comment.
    if (!_rows.empty() && criteria == _criteria && options == _options && comments.criteria == _comments.criteria
        && comments.label == _comments.label && comments.limit == _comments.limit)
        return;
    // Saved by criterion key before the fields are deleted below.
    std::map<QString, QString> typed;
    for (const Row &row : _rows)
        if (row.comment)
            typed[row.criterion] = row.comment->text();
    // takeAt hands over the layout item but leaves its widget alive, so both are deleted. Pointers
    // obtained earlier from chip() or comment() are invalid from here on.
    while (QLayoutItem *item = _column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _rows.clear();
    _criteria = criteria;
    _options = options;
    _comments = comments;
    for (const RatingChoice &criterion : _criteria) {
        Row row { criterion.key, {}, nullptr };
        const QString title = criterion.key + QStringLiteral(". ") + criterion.label;
        auto *label = new PlainLabel(title, this);
        label->setWordWrap(true);
        // The first title gets no gap above it; the column is still empty then.
        label->setContentsMargins(0, _column->count() == 0 ? 0 : kRowGap, 0, 4);
        _column->addWidget(label);
        auto *line = new ChipLine(this);
        for (const RatingChoice &option : _options) {
            auto *chip = new ChoiceChip(option.label, line);
            // With the prefix "form", criterion "3" and grade "4" the name is "form-3-4".
            chip->setObjectName(_keyPrefix + QLatin1Char('-') + criterion.key + QLatin1Char('-') + option.key);
            chip->setAccessibleName(title + QStringLiteral(": ") + option.label);
            // Copied for the lambda: criterion and option refer to elements of vectors that the
            // next setRows replaces.
            const QString key = criterion.key;
            const QString value = option.key;
            connect(chip, &QPushButton::clicked, this, [this, key, value] { _chosen(key, value); });
            line->add(chip);
            row.chips[option.key] = chip;
        }
        _column->addWidget(line);
        if (std::find(_comments.criteria.begin(), _comments.criteria.end(), criterion.key) != _comments.criteria.end()) {
            auto *commentLabel = new PlainLabel(_comments.label, this);
            commentLabel->setContentsMargins(0, 8, 0, 4);
            row.comment = new LimitedTextEdit(_comments.limit, 2, this);
            row.comment->setObjectName(_keyPrefix + QLatin1Char('-') + criterion.key + QStringLiteral("-comment"));
            row.comment->setAccessibleName(title + QStringLiteral(": ") + _comments.label);
            commentLabel->setBuddy(row.comment);
            // The text returns through fill, so it is cut to the new limit and does not count as
            // typing.
            const auto old = typed.find(criterion.key);
            if (old != typed.end())
                row.comment->fill(old->second);
            _column->addWidget(commentLabel);
            _column->addWidget(row.comment);
        }
        _rows.push_back(std::move(row));
    }
    // New chips start unchecked and enabled; the kept values and callback have to be applied to
    // them.
    _show();
}

void RatingsForm::setValues(const Values &values)
{
    _values = values;
    _show();
}

void RatingsForm::setOnChange(OnChange onChange)
{
    _onChange = std::move(onChange);
    _show();
}

// Null both for an unknown criterion and for one without a comment field.
LimitedTextEdit *RatingsForm::comment(const QString &criterion) const
{
    for (const Row &row : _rows)
        if (row.criterion == criterion)
            return row.comment;
    return nullptr;
}

QPushButton *RatingsForm::chip(const QString &criterion, const QString &value) const
{
    for (const Row &row : _rows) {
        if (row.criterion != criterion)
            continue;
        const auto found = row.chips.find(value);
        return found == row.chips.end() ? nullptr : found->second;
    }
    return nullptr;
}

QWidget *RatingsForm::firstFocus() const
{
    if (_rows.empty() || _options.empty())
        return nullptr;
    // The first option as displayed; the row's own map is sorted by key and may begin with
    // another.
    return chip(_rows.front().criterion, _options.front().key);
}

void RatingsForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void RatingsForm::_chosen(const QString &criterion, const QString &value)
{
    // The chip's own toggle is undone: what shows selected follows the values alone, so the
    // selected chip pressed again stays selected.
    _show();
    // Called last, so that a setValues made from inside the callback has the final say on what is
    // selected.
    if (_onChange)
        _onChange(criterion, value);
}

// Brings all chips in line with _values and _onChange. A criterion without a value, or with one
// that matches no option, shows no chip selected.
void RatingsForm::_show()
{
    for (const Row &row : _rows) {
        const auto chosen = _values.find(row.criterion);
        for (const auto &[value, chip] : row.chips) {
            chip->setChecked(chosen != _values.end() && chosen->second == value);
            chip->setEnabled(bool(_onChange));
        }
        if (row.comment)
            row.comment->setEnabled(bool(_onChange));
    }
}

} // namespace kelvora
