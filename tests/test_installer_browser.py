"""The installed strategy menu working in a real browser: Debian's chromium,
driven by Playwright."""

import os
import shutil

import pytest

from installer_support import PAGE, copy_frontend, copy_module, import_in_new_process

CHROMIUM = shutil.which("chromium")
if CHROMIUM is None:
    if os.environ.get("CI") == "true":
        raise RuntimeError("chromium is not on PATH; test.sh installs it")
    pytest.skip("chromium is not on PATH", allow_module_level=True)

from playwright import sync_api  # noqa: E402  (after the browser check)

LABELS = [f"Tervik on {c}" for c in ("Red", "Black", "1-18", "19-36", "Even", "Odd")]


@pytest.fixture
def page(tmp_path):
    copy_frontend(tmp_path)
    copy_module(tmp_path)
    import_in_new_process(tmp_path)
    errors = []
    with sync_api.sync_playwright() as playwright:
        browser = playwright.chromium.launch(executable_path=CHROMIUM, headless=True)
        try:
            tab = browser.new_page()
            tab.on("pageerror", lambda error: errors.append(str(error)))
            tab.on("console", lambda m: errors.append(m.text) if m.type == "error" else None)
            tab.goto((tmp_path / PAGE).as_uri(), wait_until="load")
            yield tab
        finally:
            browser.close()
    assert errors == []


def test_the_tervik_menu_follows_the_strategy(page):
    menu = page.locator("#option_menu_tervik")
    container = page.locator("#tervik_container")
    assert page.locator("#option_menu_strategy option", has_text="Tervik").count() == 1
    assert container.is_hidden()

    page.select_option("#option_menu_strategy", "Tervik")
    assert container.is_visible()
    assert menu.get_attribute("required") == "required"
    options = menu.locator("option")
    assert options.all_inner_texts() == ["Select a Tervik option:", *LABELS]
    assert [options.nth(i).get_attribute("value") for i in range(7)] == ["", *LABELS]
    page.select_option("#option_menu_tervik", "Tervik on 19-36")
    assert menu.input_value() == "Tervik on 19-36"

    page.select_option("#option_menu_strategy", "Marvesto")
    assert container.is_hidden()
    assert menu.get_attribute("required") is None
    assert menu.input_value() == ""
