#pragma once

// The small view elements of the chapter sections and record forms: the status chip of a row
// or item, the notes about local signatures, a line of a label and its value, and a section
// heading. They hold no state of the record book and write nothing.

#include "ui/elements.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QVBoxLayout;

namespace kelvora {

// The status of a row or item in a compact pill, by statusChipText in the language of the
// window it sits in.
class StatusChip : public QWidget
{
    Q_OBJECT

public:
    explicit StatusChip(const QString &status = {}, QWidget *parent = nullptr);

    void setStatus(const QString &status);
    QString status() const { return _status; }
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void follow();

    QString _status;
};

// The lines of stateNotes, one under the other in the error colour; takes no room when empty.
class StateNotes : public QWidget
{
    Q_OBJECT

public:
    explicit StateNotes(const QStringList &notes = {}, QWidget *parent = nullptr);

    // Updates the lines in place.
    void setNotes(const QStringList &notes);
    QStringList notes() const;

private:
    QVBoxLayout *_lines;
};

// "Label: value": the label in the label style, the value in the body style; both may come
// from outside and are shown as plain text.
class FieldLine : public QWidget
{
    Q_OBJECT

public:
    explicit FieldLine(const QString &label, const QString &value, QWidget *parent = nullptr);

    void setLine(const QString &label, const QString &value);
    PlainLabel *label() const { return _label; }
    PlainLabel *value() const { return _value; }

private:
    PlainLabel *_label;
    PlainLabel *_value;
};

// A heading of a section in medium title type with space above and below; screen readers
// announce it as a heading.
class SectionTitle : public PlainLabel
{
    Q_OBJECT

public:
    explicit SectionTitle(const QString &text, QWidget *parent = nullptr);

    void setHeading(const QString &text);
};

// A page's title on one line in large title type, cut with an ellipsis when too long; its
// accessible name is the whole text.
class ElidedTitle : public PlainLabel
{
    Q_OBJECT

public:
    explicit ElidedTitle(const QString &text, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString _text;
};

} // namespace kelvora
