-- What the trading service ILOADER_OFFERTS keeps beyond the common schema. Run on every
-- start, after schema.sql and seed.sql: every statement is idempotent.

-- Settings the service reads; a database seeded without them gets these values.
INSERT OR IGNORE INTO settings (key, value) VALUES
    ('purchase_limit', '300000000'),
    ('deposit_percent', '5');

-- Copies and moves are looked up by their original.
CREATE INDEX IF NOT EXISTS bids_copied_from ON bids (copied_from);
