#!/usr/bin/python3
"""Reads an XLSX workbook with openpyxl and prints what its first sheet holds as JSON.

Usage: xlsx_dump.py FILE

Output: {"sheets": [names], "cells": {"A1": {...}}, "merges": ["A1:E1", ...],
"rows": {"1": height}, "columns": {"A": width}, "page": {...}}. "page" is the print set-up:
paper size, orientation, fitting (pages across and down, 0: as many as needed), the rows repeated on every page and the margins in inches. Every cell with a value or a
style is listed with its value, type, font, alignment, borders and number format.
"""

import json
import sys

import openpyxl


def colour(c):
    if c is None:
        return None
    if c.type == "rgb":
        return c.rgb
    return "%s:%s" % (c.type, c.value)


def main():
    book = openpyxl.load_workbook(sys.argv[1])
    sheet = book.worksheets[0]
    cells = {}
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None and not cell.has_style:
                continue
            if type(cell).__name__ == "MergedCell":
                continue
            cells[cell.coordinate] = {
                "value": cell.value,
                "type": cell.data_type,
                "font": {"name": cell.font.name, "size": cell.font.sz, "bold": bool(cell.font.b),
                         "color": colour(cell.font.color)},
                "align": {"h": cell.alignment.horizontal, "v": cell.alignment.vertical,
                          "wrap": bool(cell.alignment.wrap_text)},
                "border": {side: getattr(cell.border, side).style for side in ("left", "right", "top", "bottom")},
                "numfmt": cell.number_format,
            }
    rows = {str(i): d.height for i, d in sheet.row_dimensions.items() if d.height is not None}
    columns = {letter: {"width": d.width, "hidden": bool(d.hidden)}
               for letter, d in sheet.column_dimensions.items()}
    setup = sheet.page_setup
    margins = sheet.page_margins
    page = {
        "paperSize": setup.paperSize,
        "orientation": setup.orientation,
        "fitToPage": bool(sheet.sheet_properties.pageSetUpPr is not None and sheet.sheet_properties.pageSetUpPr.fitToPage),
        # An attribute left out of the file has the default of the file format: 1 page.
        "fitToWidth": 1 if setup.fitToWidth is None else setup.fitToWidth,
        "fitToHeight": 1 if setup.fitToHeight is None else setup.fitToHeight,
        "printTitleRows": sheet.print_title_rows,
        "margins": {side: getattr(margins, side) for side in ("left", "right", "top", "bottom")},
    }
    print(json.dumps({
        "sheets": book.sheetnames,
        "cells": cells,
        "merges": sorted(str(r) for r in sheet.merged_cells.ranges),
        "rows": rows,
        "columns": columns,
        "page": page,
    }, ensure_ascii=False))


if __name__ == "__main__":
    main()
