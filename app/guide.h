#pragma once
// The launch's door to the first-launch guide: shows the guide over the window's content, starting at its first page.
// The guide finds the window through the application delegate.

void presentGuidePages();
