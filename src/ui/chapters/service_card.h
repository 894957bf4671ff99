#pragma once

// The sea-service figures of one voyage as a card: the voyage, the chip, the figures with their
// "(calculated)" marks, who confirmed them, the sign line, the notes, "Fill in the figures"
// while the record may be changed, and the extra elements at its foot.

#include "signing/chapter_state.h"
#include "signing/voyages.h"

#include <nlohmann/json.hpp>

#include <QFrame>

#include <functional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace kelvora {

class FieldLine;
class PlainLabel;
class StateNotes;
class StatusChip;

struct ServiceCardContent
{
    nlohmann::ordered_json layout = nlohmann::ordered_json::object();
    VoyageInfo voyage = {};
    ServiceView view = {};
    // None when the record is confirmed: no "Fill in the figures" then.
    std::function<void()> edit = {};
};

class ServiceCard : public QFrame
{
    Q_OBJECT

public:
    // The extra elements stay at the card's foot for its life.
    explicit ServiceCard(const QString &voyageUuid, std::vector<QWidget *> extras = {}, QWidget *parent = nullptr);

    // Updates the card in place, in the window's language.
    void setContent(ServiceCardContent content);

private:
    ServiceCardContent _content;
    PlainLabel *_title;
    StatusChip *_chip;
    std::vector<FieldLine *> _lines;
    FieldLine *_service;
    FieldLine *_watch;
    PlainLabel *_confirmedBy;
    PlainLabel *_signLine;
    StateNotes *_notes;
    QPushButton *_edit;
};

} // namespace kelvora
