#pragma once

// The export support of Markdown notes (HTML and PDF); the export issues give it its
// operations, and a type without one cannot be exported.
class MkMdExport
{
};
