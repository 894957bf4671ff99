#pragma once

// The tiles of the test screen: a radio tile per option while the test is open, and per
// option of the result its text with a mark and the notes "Your answer" and "Right answer".
// Every text is the content's and shows as plain text.

#include "ui/book/test_screen_texts.h"

#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace kelvora {

class PlainLabel;

// A radio button drawn as a full-width tile whose text wraps, at any point when a word is
// longer than the line. A press anywhere on it selects it.
class RadioTile : public QRadioButton
{
    Q_OBJECT

public:
    explicit RadioTile(const QString &text, QWidget *parent = nullptr);

    void setOption(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint &position) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    PlainLabel *_label;
};

// The 20 px mark of an option in the result; also the check before "Saved".
class OptionMarkIcon : public QWidget
{
    Q_OBJECT

public:
    explicit OptionMarkIcon(OptionMark mark, QWidget *parent = nullptr);
    QSize sizeHint() const override { return { 20, 20 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    OptionMark _mark;
};

// One option of the result: the mark, the text and the notes under it.
class AnswerTile : public QWidget
{
    Q_OBJECT

public:
    AnswerTile(const ShownOption &option, const QStringList &notes, QWidget *parent = nullptr);

    PlainLabel *text() const { return _text; }
    QStringList notes() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ShownOption _option;
    PlainLabel *_text;
    QList<PlainLabel *> _notes;
};

} // namespace kelvora
