#pragma once

// The chapter "service": one card per begun voyage of the book with its sea-service figures,
// "Fill in the figures" for the cadet and "Confirm (officer)" for the officer.

#include "ui/chapters/chapter_section.h"

#include <optional>

namespace kelvora {

class KeyedList;
class PlainLabel;

class ServiceSection : public ChapterSection
{
    Q_OBJECT

public:
    explicit ServiceSection(ChapterFrame &frame, QWidget *parent = nullptr);

    void refresh(const ChapterContext &context) override;

private:
    struct Shown
    {
        nlohmann::ordered_json layout;
        VoyageInfo voyage;
        ServiceView view;
        QString title;
    };

    void _editService(const Shown &shown);
    void _confirmService(const QString &uuid);

    PlainLabel *_empty;
    KeyedList *_cards;
    // What each card showed at the last update, by voyage uuid.
    std::map<QString, Shown> _shown;
};

void addServiceSections(ChapterSections &sections);

} // namespace kelvora
