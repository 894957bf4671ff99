#pragma once

// The grading rows of the cadet's and the officer's assessment forms and of the officers'
// feedback page: per criterion "<key>. <label>", one chip per grade and, where asked, a comment
// field. Values are carried as text (the assessments' whole numbers written in decimal).

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace kelvora {

struct RatingChoice
{
    QString key;
    QString label;

    bool operator==(const RatingChoice &) const = default;
};

// A multi-line text field that takes at most `limit` characters (none: no limit); Tab moves
// the focus on, as in every other field of a form.
class LimitedTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit LimitedTextEdit(std::optional<int> limit = {}, int lines = 3, QWidget *parent = nullptr);

    QString text() const { return toPlainText(); }
    // Sets the text without counting as typing (no `typed`).
    void fill(const QString &text);

Q_SIGNALS:
    // The user changed the text.
    void typed();

private:
    std::optional<int> _limit;
    bool _filling = false;
};

struct RatingComments
{
    // The criteria that get a comment field.
    std::vector<QString> criteria = {};
    QString label = {};
    std::optional<int> limit = {};
};

class RatingsForm : public QWidget
{
    Q_OBJECT

public:
    using Values = std::map<QString, QString>;
    using OnChange = std::function<void(const QString &criterion, const QString &value)>;

    explicit RatingsForm(QString keyPrefix, QWidget *parent = nullptr);

    // Rebuilds the rows only when the criteria, the options or the comment fields differ from
    // the last ones; typed comments of criteria that stay are kept.
    void setRows(const std::vector<RatingChoice> &criteria, const std::vector<RatingChoice> &options,
                 const RatingComments &comments = {});
    // Which chip of each criterion is selected.
    void setValues(const Values &values);
    // None: read-only, the chips cannot be chosen and the comments cannot be typed in.
    void setOnChange(OnChange onChange);

    const Values &values() const { return _values; }
    LimitedTextEdit *comment(const QString &criterion) const;
    QPushButton *chip(const QString &criterion, const QString &value) const;
    QWidget *firstFocus() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Row
    {
        QString criterion;
        std::map<QString, QPushButton *> chips;
        LimitedTextEdit *comment = nullptr;
    };

    void _chosen(const QString &criterion, const QString &value);
    void _show();

    QString _keyPrefix;
    std::vector<RatingChoice> _criteria;
    std::vector<RatingChoice> _options;
    RatingComments _comments;
    Values _values;
    OnChange _onChange;
    std::vector<Row> _rows;
    QVBoxLayout *_column;
};

} // namespace kelvora
