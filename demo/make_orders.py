#!/usr/bin/python3
"""Seeds the demo customer's orders file with a few orders, once.

Usage: make_orders.py ORDERS_FILE CATALOGUE_FILE

Does nothing when ORDERS_FILE exists: the customer's own orders are never
touched. Otherwise creates it with the program's schema (src/data/orders_schema.sql)
and three orders made of catalogue products: one sent, one new, one empty.
"""

import datetime
import os
import sqlite3
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCHEMA = os.path.join(ROOT, "src", "data", "orders_schema.sql")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    orders_path, catalogue_path = sys.argv[1], sys.argv[2]
    if os.path.exists(orders_path):
        return

    with sqlite3.connect(catalogue_path) as catalogue:
        products = catalogue.execute(
            "SELECT id, descr, price FROM items WHERE isfolder = 0 AND parentid <> '' ORDER BY id LIMIT 5").fetchall()

    today = datetime.date.today()
    orders = [(1, today - datetime.timedelta(days=7), 1, products[:3]),
              (2, today - datetime.timedelta(days=1), 0, products[3:5]),
              (3, today, 0, [])]
    partial = orders_path + ".part"
    with sqlite3.connect(partial) as db:
        with open(SCHEMA, encoding="utf-8") as schema:
            db.executescript(schema.read())
        line_id = 0
        for order_id, date, status, lines in orders:
            db.execute("INSERT INTO orders_h (id, date, status) VALUES (?, ?, ?)", (order_id, date.isoformat(), status))
            for quantity, (item_id, descr, price) in enumerate(lines, start=2):
                line_id += 1
                db.execute("INSERT INTO orders_t (id, parentid, itemid, descr, quantity, price, summa, isnew) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, 0)",
                           (line_id, order_id, item_id, descr, quantity, price, quantity * price))
    os.replace(partial, orders_path)


if __name__ == "__main__":
    main()
