#pragma once
// Shared steps of the single-row edit-mode handlers: the document they
// edit, status texts, cursors and the project window's hooks.

#include "core/image/geometry.h"

#include <QString>

namespace orx {

class PanoramaBase;
class PreviewRenderer;

namespace detail {

// The document the window's renderer draws; null without a renderer.
PanoramaBase* documentOf(const PreviewRenderer* renderer);

// Formats text into orx::wtemp and hands it to callback slot 11.
void showStatus(const QString& text);
// Callback slot 23 with the host window.
void hostCursor(void* host, int code);

// Through the window's hooks (project_window_hooks.h).
void setCurrentImage(void* host, PanoramaBase* doc, int index);
void updateImgManagerSelection(void* host);
void rearrangeImageManagerItems(void* host);
// False when the window has no repaint end.
bool repaintViewport(void* host);

// Host slots without arguments (5, 6, 7, 8, 12, 15) and the visibility
// queries (13, 14); an unset table or slot does nothing or answers false.
void updateControls();
void updateTitle();
void updateThumbnail();
void horzImportEditUpdate();
void toolboxUpdate();
bool toolboxVisible();
bool panoImportVisible();
void panoImportUpdate();
void toolboxSetOverlap(int index, int scroll);

} // namespace detail
} // namespace orx
