from tervik_pyinstaller import HIDDEN_IMPORTS

hiddenimports = HIDDEN_IMPORTS["Add_strategy_Tervik"]
