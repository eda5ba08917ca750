#pragma once
// The program's own event numbers and the events that carry data.

#include <QEvent>

#include <string>

namespace AppEvent {
inline constexpr int SingleRowTask = 1704;  // new-project wizard: task 0, pano mode 0
inline constexpr int DocumentTask = 1705;   // task 1, pano mode 1
inline constexpr int MultiRowTask = 1706;
inline constexpr int ImportPanorama = 1707;
inline constexpr int OpenProject = 1708;
inline constexpr int OneShotTask = 1709;    // task 2, pano mode 2
inline constexpr int OverviewScroll = 1710;
inline constexpr int OverviewRefresh = 1711;
inline constexpr int ProjectWizard = 1712;
inline constexpr int StartUp = 1713;
inline constexpr int AfterImages = 1714;    // images came from the command line
inline constexpr int View3DFirst = 1750;    // 1750, 1751: to the project window
inline constexpr int OpenRequest = 1752;    // OpenProjectEvent
inline constexpr int LoadProject = 1753;    // LoadProjectEvent
} // namespace AppEvent

// A file-open request from the desktop, posted to the main window.
class OpenProjectEvent : public QEvent {
public:
    explicit OpenProjectEvent(std::wstring path)
        : QEvent(static_cast<QEvent::Type>(AppEvent::OpenRequest)), path(std::move(path)) {}
    std::wstring path;
};

// Asks the main window to load a project once the event is delivered; always
// posted (the event queue owns and deletes it).
class LoadProjectEvent : public QEvent {
public:
    explicit LoadProjectEvent(std::wstring path)
        : QEvent(static_cast<QEvent::Type>(AppEvent::LoadProject)), path(std::move(path)) {}
    ~LoadProjectEvent() override = default;
    std::wstring path;
};
