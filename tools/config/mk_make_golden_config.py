#!/usr/bin/env python3
"""Writes the expected application configuration files of the config tests.

The files are built here from the documented file format, not from the program's code, so
that the tests compare the program's writer against an independent encoder:
json.dumps(indent=2, ensure_ascii=False) plus a final line feed, UTF-8.

Usage: tools/config/mk_make_golden_config.py [output folder]
(default: tests/fixtures/config beside this script's repository root)
"""

import json
import pathlib
import sys

LOOKUP_URL = "https://en.wiktionary.org/wiki/{word}"
SEARCH_URL = "https://duckduckgo.com/?q={query}"


def default_config():
    return {
        "schemaVersion": 3,
        "localWorkspaces": [],
        "lastActiveLocalWorkspaceId": None,
        "startupWorkspaceKind": "none",
        "uiLanguage": "system",
        "themeMode": "light",
        "motionMode": "system",
        "onboardingCompleted": False,
        "eInkModeEnabled": False,
        "documentFontFamily": None,
        "documentCjkFontFamily": None,
        "documentZoomScale": 1.0,
        "summonHotKey": None,
        "keyBindingOverrides": {},
        "documentAutosaveEnabled": False,
        "spellCheckEnabled": False,
        "autoPairMarkdownSyntaxEnabled": True,
        "autoPairMarkdownSyntaxSymbols": ["*", "$", "`", "[", "(", "{"],
        "autoCorrectTypingEnabled": True,
        "customDictionaryDestination": "device",
        "lookupUrlTemplate": LOOKUP_URL,
        "onlineSearchUrlTemplate": SEARCH_URL,
        "hiddenContextMenuActions": [],
        "defaultReviewModelProfile": {"model": "1.3", "parameters": []},
        "mediaStorageMode": "embedded",
        "mediaStoragePath": "_data",
        "enabledWorkspacePanels": ["outline", "recall", "todo", "folder", "files", "fulltext"],
        "workspaceIndexExcludeRules": [],
        "workspaceIndexExcludeRulesInitialized": False,
    }


def rich_config():
    """Every field away from its default; sets given out of order come out in written order."""
    return {
        "schemaVersion": 3,
        "localWorkspaces": [
            {
                "id": "w1",
                "name": "Notizen äöü",
                "rootDirectory": "/home/u/Notizen",
                "recentFiles": ["/home/u/Notizen/a.md"],
                "recallExcludedFilePaths": [],
                "recallExcludedFolderPaths": ["/home/u/Notizen/archiv"],
            },
            {
                "id": "w2",
                "name": "笔记",
                "rootDirectory": "/data/笔记",
                "recentFiles": [],
                "recallExcludedFilePaths": ["/data/笔记/x.md"],
                "recallExcludedFolderPaths": [],
            },
        ],
        "lastActiveLocalWorkspaceId": "w2",
        "startupWorkspaceKind": "local",
        "uiLanguage": "zh_Hant",
        "themeMode": "black",
        "motionMode": "disabled",
        "onboardingCompleted": False,
        "eInkModeEnabled": True,
        "documentFontFamily": "Noto Serif",
        "documentCjkFontFamily": None,
        "documentZoomScale": 1.25,
        "summonHotKey": {"key": "space", "modifiers": ["control", "alt"]},
        "keyBindingOverrides": {"app.find": [], "editor.bold": ["Ctrl+B", "Meta+B"]},
        "documentAutosaveEnabled": True,
        "spellCheckEnabled": True,
        "autoPairMarkdownSyntaxEnabled": False,
        "autoPairMarkdownSyntaxSymbols": ["*", "_", "{"],
        "autoCorrectTypingEnabled": False,
        "customDictionaryDestination": "workspace",
        "lookupUrlTemplate": "https://dict.example/{word}",
        "onlineSearchUrlTemplate": "https://search.example/?q={query}",
        "hiddenContextMenuActions": ["lookupWord", "onlineSearch"],
        "defaultReviewModelProfile": {"model": "6.0", "parameters": [0.5, 1.0, 2.25]},
        "mediaStorageMode": "relativePath",
        "mediaStoragePath": "assets",
        "rawOutlineRules": [
            {"pattern": "Kapitel *", "level": 1, "syntax": "simple"},
            {"pattern": "^§\\d+", "level": 2, "syntax": "regex"},
        ],
        "enabledWorkspacePanels": ["outline", "folder", "fulltext"],
        "workspaceIndexExcludeRules": [
            {"id": "r1", "type": "fileNameContains", "pattern": "secret", "enabled": False},
        ],
        "workspaceIndexExcludeRulesInitialized": True,
    }


def encode(config):
    return json.dumps(config, indent=2, ensure_ascii=False) + "\n"


def main():
    root = pathlib.Path(__file__).resolve().parents[2]
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "tests/fixtures/config"
    folder.mkdir(parents=True, exist_ok=True)
    for name, config in (("app_config_default.json", default_config()),
                         ("app_config_rich.json", rich_config())):
        (folder / name).write_bytes(encode(config).encode("utf-8"))


if __name__ == "__main__":
    main()
