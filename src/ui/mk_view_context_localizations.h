#pragma once

class MkLocaleController;
class MkViewContext;

// Keeps a window's view context on the catalogue of the interface language: sets it now and again
// whenever the locale controller resolves another language. The controller must outlive the
// context's window or be disposed first.
void mkBindViewContextLocalizations(MkViewContext &context, MkLocaleController &controller);
