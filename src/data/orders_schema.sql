-- Orders of the customer (dbuser.sqlite). Models address the columns by
-- position, so their order is part of the file format.
CREATE TABLE IF NOT EXISTS orders_h (
    id     INTEGER PRIMARY KEY,
    date   TEXT,
    status INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS orders_t (
    id       INTEGER PRIMARY KEY,
    parentid INTEGER,
    itemid   TEXT,
    descr    TEXT,
    quantity REAL,
    price    REAL,
    summa    REAL,
    isnew    INTEGER NOT NULL DEFAULT 0
);

-- The orders list sums each order's lines: with summa in the index the sums are read
-- from the index alone. A file made before summa joined it keeps its index on parentid.
CREATE INDEX IF NOT EXISTS orders_t_parentid ON orders_t(parentid, summa);

-- Our own record of each order's send to the supplier's drop: the final file name and
-- its size, written before the file takes that name, so that a send whose confirmation
-- was lost is recognised on the drop instead of sent twice. sent: when it was confirmed.
CREATE TABLE IF NOT EXISTS orders_dispatch (
    orderid  INTEGER PRIMARY KEY,
    filename TEXT NOT NULL,
    partname TEXT NOT NULL,
    size     INTEGER NOT NULL,
    sent     TEXT
);
