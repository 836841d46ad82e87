from tervik_pyinstaller import HIDDEN_IMPORTS

hiddenimports = HIDDEN_IMPORTS["Tervik_Odds"]
