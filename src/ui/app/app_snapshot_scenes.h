// Snapshot scenes of the application's windows: `pelicap snapshot XML_MAINWND` draws the main
// window after its own initialisation (formats, quality list, saved choices, folder), as a
// user first sees it. The floating window needs no scene: its layout is drawn as loaded.
//
// Threads: the user-interface thread, before RenderSnapshot.
#pragma once

void RegisterAppSnapshotScenes();
