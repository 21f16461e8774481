"""The commands of make run, make bench and the pictures of docs/, run as
modules of this package from the project's root:

  /usr/bin/python3 -m scripts.run build/x86/graylark.exe
  /usr/bin/python3 -m scripts.bench
  /usr/bin/python3 -m scripts.e2e_screenshots

They run the program on the Wine lab (winelab), a package of the root, as
the tests do.
"""
