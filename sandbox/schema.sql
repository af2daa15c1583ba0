-- Database of orvu-sandbox, the operator's servers on loopback.
--
-- Conventions:
--   * dates are TEXT 'YYYY-MM-DD', date-times TEXT 'YYYY-MM-DDTHH:MM:SS' (local exchange time);
--   * identifiers are INTEGER unless the system keeps them as texts (units '168', countries
--     '000', currencies '933');
--   * a NULL in a "who may see it" column of the availability tables means "any";
--   * the reference lists keep their own names; what the dataset providers send is built from
--     them by queries (sandbox/providers.cpp), never stored twice.
-- The statements are separated by ';' at the end of a line; the file is run once, when the
-- database is created.

PRAGMA foreign_keys = ON;

-- Journal of every request of every service, written before the answer.
CREATE TABLE calls (
    id INTEGER PRIMARY KEY AUTOINCREMENT, -- order of arrival
    time TEXT NOT NULL,                   -- 'YYYY-MM-DDTHH:MM:SS.zzz', clock of the sandbox
    interface TEXT NOT NULL,              -- 'ILOADER_OFFERTS', 'IAppServerSOAP', ...
    operation TEXT NOT NULL,              -- element name of the request ('Zajav')
    parameters TEXT NOT NULL              -- JSON object: name -> value; arrays as JSON arrays,
                                          -- records as objects, nil as null, bytes as Base64
);

-- Key/value settings of the server (see the seed): 'purchase_limit' (roubles, integer text), ...
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

------------------------------------------------------------------------------------------
-- Sessions

CREATE TABLE session_stages (
    id_session_stage INTEGER PRIMARY KEY, -- 1..10, 21, 22 as the client knows them; 23 held
    name TEXT NOT NULL                    -- NAME of the session lists
);

CREATE TABLE metall_groups (
    id_metall_group INTEGER PRIMARY KEY, -- 1 ferrous, 3/4/10 coke and fuels, 8 scrap, 9 non-ferrous
    name TEXT NOT NULL
);

CREATE TABLE market_types (
    id_type_market INTEGER PRIMARY KEY, -- 1 domestic market (financing sources apply), 2 export
    name TEXT NOT NULL
);

CREATE TABLE session_types (
    id_session_type INTEGER PRIMARY KEY, -- 0 ordinary, 5 goods at a warehouse, 8 public procurement
    name TEXT NOT NULL
);

CREATE TABLE sessions (
    id_session INTEGER PRIMARY KEY,
    date_reg TEXT NOT NULL,          -- trading date
    name_session TEXT NOT NULL,
    id_session_stage INTEGER NOT NULL REFERENCES session_stages,
    date_end_stage TEXT NOT NULL,    -- end of the current stage
    id_type_market INTEGER NOT NULL REFERENCES market_types,
    id_metall_group INTEGER NOT NULL REFERENCES metall_groups,
    id_session_type INTEGER NOT NULL REFERENCES session_types,
    date_end_purchase TEXT NOT NULL  -- last moment for filing or changing purchase bids
);
-- Sessions with stage 23 are held ones (the archive of Part "moving bids"); the others are
-- the sessions a trader may choose. A session is "Арматура производства РБ" by its name; the
-- owner-data code 100 of the session lists stands for those sessions.

------------------------------------------------------------------------------------------
-- Goods and their lists

CREATE TABLE units (
    code TEXT PRIMARY KEY,      -- '168' tonne, '166' kilogram (coefficient 0.001), ...
    name_sh TEXT NOT NULL,      -- 'т', 'кг'
    koef_tonn REAL              -- coefficient to tonnes when fixed, NULL otherwise
);

CREATE TABLE subgroups (
    id_subgroup INTEGER PRIMARY KEY,
    name_subgroup TEXT NOT NULL,
    base_ed_izm TEXT NOT NULL REFERENCES units, -- base unit of the subgroup
    id_metall_group INTEGER NOT NULL REFERENCES metall_groups
);

CREATE TABLE goods (
    id_nm_good INTEGER PRIMARY KEY,
    name_good TEXT NOT NULL,
    id_subgroup INTEGER NOT NULL REFERENCES subgroups
);

-- Sizes. ID_GEN_SIZE is the key of the size lookup; ID_GEN_SIZE_1 the size code stored in a
-- bid. They differ only for the "см. спец…" sizes, whose codes are 3002 and 63509.
CREATE TABLE sizes (
    id_gen_size INTEGER PRIMARY KEY,
    name_gen_size TEXT NOT NULL,
    id_gen_size_1 INTEGER NOT NULL
);
CREATE TABLE good_sizes (
    id_nm_good INTEGER NOT NULL REFERENCES goods,
    id_gen_size INTEGER NOT NULL REFERENCES sizes,
    id_naprav INTEGER,          -- NULL both directions, 1 purchase bids only, 2 sale bids only
    PRIMARY KEY (id_nm_good, id_gen_size)
);

CREATE TABLE marks (
    id_marka INTEGER PRIMARY KEY,
    name_marka TEXT NOT NULL    -- '-' means any grade
);
CREATE TABLE good_marks (
    id_nm_good INTEGER NOT NULL REFERENCES goods,
    id_marka INTEGER NOT NULL REFERENCES marks,
    PRIMARY KEY (id_nm_good, id_marka)
);

CREATE TABLE standards (
    id_standart INTEGER PRIMARY KEY, -- 5114: no particular standard
    name_standart TEXT NOT NULL
);
CREATE TABLE good_standards (
    id_nm_good INTEGER NOT NULL REFERENCES goods,
    id_standart INTEGER NOT NULL REFERENCES standards,
    PRIMARY KEY (id_nm_good, id_standart)
);

-- Customs codes: NAME_TNVED is the ten-digit code itself, ID_TNVED its key.
CREATE TABLE tnved (
    id_tnved INTEGER PRIMARY KEY,
    name_tnved TEXT NOT NULL,
    description TEXT NOT NULL
);
CREATE TABLE good_tnved (
    id_nm_good INTEGER NOT NULL REFERENCES goods,
    id_tnved INTEGER NOT NULL REFERENCES tnved,
    PRIMARY KEY (id_nm_good, id_tnved)
);

CREATE TABLE good_units (
    id_nm_good INTEGER NOT NULL REFERENCES goods,
    code TEXT NOT NULL REFERENCES units,
    PRIMARY KEY (id_nm_good, code)
);

-- Classifier ОКРБ 007-2012. gz = 1: the code may be used in public procurement
-- (DataSetProviderOKRBGZ lists only those).
CREATE TABLE okrb (
    id_okrb INTEGER PRIMARY KEY,
    r_code TEXT NOT NULL,       -- '24.20.13.500'
    okrb_value TEXT NOT NULL,   -- title of the code
    gz INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE good_okrb (
    id_nm_good INTEGER NOT NULL REFERENCES goods,
    id_okrb INTEGER NOT NULL REFERENCES okrb,
    PRIMARY KEY (id_nm_good, id_okrb)
);

CREATE TABLE countries (
    id_country TEXT PRIMARY KEY, -- three characters; '000' no particular country
    name_sh TEXT NOT NULL
);

-- Manufacturers. Row 0 is '-' (no particular manufacturer), of every group, country '000'.
CREATE TABLE made (
    id_firm_made INTEGER PRIMARY KEY,
    name_firm_made TEXT NOT NULL,
    id_country TEXT NOT NULL REFERENCES countries,
    id_metall_group INTEGER REFERENCES metall_groups -- NULL: every group
);

CREATE TABLE currencies (
    code_val TEXT PRIMARY KEY,  -- '933'
    name_rus TEXT NOT NULL,
    name_eng TEXT NOT NULL,     -- shown in the bid lists' "Валюта" column
    precision INTEGER NOT NULL, -- decimals of prices
    date_from TEXT NOT NULL,    -- in use from this trading date
    date_to TEXT                -- to this trading date; NULL still in use
);

------------------------------------------------------------------------------------------
-- Delivery and payment

CREATE TABLE usl_post (
    id_usl_post INTEGER PRIMARY KEY, -- 85: delivery with a place of the list
    name_usl_post TEXT NOT NULL,
    caption_place TEXT,              -- caption of the place field
    need_saler INTEGER NOT NULL,     -- place for sale bids: 0 none, 1 optional, 2 required
    need_buyer INTEGER NOT NULL      -- the same for purchase bids
);
-- Which conditions DataSetProviderUsl_post lists (owner data market;direction;residence;type).
CREATE TABLE usl_post_rules (
    id_usl_post INTEGER NOT NULL REFERENCES usl_post,
    id_type_market INTEGER,
    id_naprav INTEGER,
    id_rezident INTEGER,
    id_session_type INTEGER
);

CREATE TABLE finance (
    id_finance INTEGER PRIMARY KEY,
    name_finance TEXT NOT NULL,
    pr_finance INTEGER NOT NULL      -- 1: budget money, conditions and classifier restricted
);
-- Conditions allowed with a budget financing source (DataSetProviderUsl_post_finance).
CREATE TABLE usl_post_finance (
    id_finance INTEGER NOT NULL REFERENCES finance,
    id_usl_post INTEGER NOT NULL REFERENCES usl_post,
    PRIMARY KEY (id_finance, id_usl_post)
);

CREATE TABLE places (
    id_place INTEGER PRIMARY KEY,
    id_usl_post INTEGER NOT NULL REFERENCES usl_post,
    name_place TEXT NOT NULL
);

-- Where sale goods are. id_firm NULL: offered to every firm; 3 is the exchange's warehouse.
CREATE TABLE locations (
    id_good_location INTEGER PRIMARY KEY,
    good_location TEXT NOT NULL,
    id_firm INTEGER
);

-- Delivery and payment terms by session type (dtstprvdrSroki1): group 1 delivery days,
-- 2 prepayment percentages, 3 prepayment days, 4 days for the remaining payment.
CREATE TABLE delivery_terms (
    id_session_type INTEGER NOT NULL REFERENCES session_types,
    condition_group INTEGER NOT NULL,
    condition_value INTEGER NOT NULL,
    sort INTEGER NOT NULL,
    PRIMARY KEY (id_session_type, condition_group, condition_value)
);

CREATE TABLE directions (
    id INTEGER PRIMARY KEY,     -- 1 purchase, 2 sale
    name_naprav TEXT NOT NULL
);

------------------------------------------------------------------------------------------
-- Participants

CREATE TABLE rezident_types (
    id_rezident INTEGER PRIMARY KEY, -- 1 resident, 2 non-resident, 3 resident of the EAEU
    name TEXT NOT NULL
);

CREATE TABLE firms (
    id_firm INTEGER PRIMARY KEY,
    name_firm TEXT NOT NULL,      -- full name
    name_short TEXT NOT NULL,
    unp TEXT NOT NULL,            -- taxpayer number
    city TEXT NOT NULL,
    firm_doc INTEGER NOT NULL,    -- FirmDoc: 0 documents expired, 1 for itself, 2/3 for clients
    id_rezident INTEGER NOT NULL REFERENCES rezident_types, -- GetFirmRez TypeRez
    code_pref INTEGER NOT NULL,   -- code_pref: 1 producer or distributor
    deposit_type INTEGER NOT NULL,-- Deposit_type: 1 the deposit calculation is available
    is_member INTEGER NOT NULL    -- 1 exchange member (signs in), 0 only a client firm
);

CREATE TABLE traders (
    id_trader INTEGER PRIMARY KEY,
    id_firm INTEGER NOT NULL REFERENCES firms,
    fio TEXT NOT NULL,
    login TEXT NOT NULL UNIQUE
);

-- Client firms for which a member firm files bids (DocFirm 2 and 3). id_trader NULL: every
-- trader of the firm may use the client.
CREATE TABLE firm_clients (
    id_firm INTEGER NOT NULL REFERENCES firms,
    id_client INTEGER NOT NULL REFERENCES firms,
    id_trader INTEGER REFERENCES traders,
    PRIMARY KEY (id_firm, id_client)
);

-- Contracts between a member firm and a client firm (or itself).
CREATE TABLE contracts (
    id_docum_inventory INTEGER PRIMARY KEY,
    id_firm INTEGER NOT NULL REFERENCES firms,
    id_firm_client INTEGER NOT NULL REFERENCES firms,
    name_docum TEXT NOT NULL
);

-- Separate subdivisions of a firm.
CREATE TABLE branches (
    id_firm_branch INTEGER PRIMARY KEY,
    id_firm INTEGER NOT NULL REFERENCES firms,
    name_short TEXT NOT NULL
);

------------------------------------------------------------------------------------------
-- Bids

-- One row per bid, as filed with Zajav (the 50-element record; element numbers in
-- brackets) plus what the server keeps about it. Withdrawn bids stay with is_off = 1.
CREATE TABLE bids (
    id_good INTEGER PRIMARY KEY,      -- [22] bid identifier
    id_session INTEGER NOT NULL REFERENCES sessions, -- [3]
    id_naprav INTEGER NOT NULL,       -- [5] 1 purchase, 2 sale
    id_saler INTEGER NOT NULL REFERENCES firms,      -- [18] firm that filed the bid
    id_trader INTEGER NOT NULL REFERENCES traders,   -- [17]
    id_firm_client INTEGER NOT NULL REFERENCES firms,-- [4] client firm (id_saler when for itself)
    d_on TEXT NOT NULL,               -- filing time
    code_subgroup INTEGER NOT NULL,   -- [38]
    code_good INTEGER NOT NULL,       -- [39]
    code_size INTEGER NOT NULL,       -- [40] size code (ID_GEN_SIZE_1)
    code_marka INTEGER NOT NULL,      -- [41]
    code_standart INTEGER NOT NULL,   -- [42]
    code_ctnved INTEGER NOT NULL,     -- [43] ID_TNVED
    code_firm_made INTEGER NOT NULL,  -- [44]
    code_countries TEXT NOT NULL,     -- [45]
    id_usl_post INTEGER NOT NULL,     -- [46]
    name_good TEXT NOT NULL,          -- [7]
    code_tnved TEXT NOT NULL,         -- [8] customs code text
    marka TEXT NOT NULL,              -- [11]
    size_good TEXT NOT NULL,          -- [12]
    standart TEXT NOT NULL,           -- [13]
    firm_made TEXT NOT NULL,          -- [14]
    oksmt_made TEXT NOT NULL,         -- [16] country text
    lot_value REAL NOT NULL,          -- [1]
    ed_izm TEXT NOT NULL,             -- [6] unit code
    stat_koef_edizm REAL NOT NULL,    -- [37] coefficient to tonnes
    start_price REAL NOT NULL,        -- [9] price without VAT
    nds REAL,                         -- [15] VAT rate; NULL without VAT
    code_val TEXT NOT NULL,           -- [26]
    add_information TEXT NOT NULL DEFAULT '', -- [10]
    id_place INTEGER NOT NULL DEFAULT 0,      -- [20] place (the lists' VAT field)
    add_usl_post TEXT NOT NULL DEFAULT '',    -- [27] place text
    delivery_condition TEXT NOT NULL DEFAULT '', -- [35]
    delivery_days INTEGER NOT NULL,   -- [19]
    delivery_day_from INTEGER NOT NULL, -- [21]
    delivery_period TEXT NOT NULL,    -- [25]
    prepay_percent INTEGER NOT NULL,  -- [29]
    prepay_days INTEGER NOT NULL,     -- [30]
    remain_days INTEGER NOT NULL,     -- [32]
    usl_opl TEXT NOT NULL,            -- [36]
    id_type_market INTEGER NOT NULL,  -- [24]
    location TEXT NOT NULL DEFAULT '',-- [34] sale bids
    id_okrb INTEGER,                  -- [23]
    id_finance INTEGER,               -- [28]
    id_branch INTEGER,                -- [33]
    id_docum_inventory INTEGER,       -- [47]
    code_pref INTEGER NOT NULL DEFAULT 0, -- [48]
    warehouse_num_real REAL,          -- [49]
    -- Kept by the server:
    pr INTEGER NOT NULL DEFAULT 1,    -- status: 1 accepted; 0 incorrect; 10 payment and
                                      -- delivery terms disagree; -100 purchase above the
                                      -- limit; 777 admitted on conditions (п. 77.1);
                                      -- 500 / -501 no specification; 700 rejected
    prrrr INTEGER NOT NULL DEFAULT 1, -- 0: outside the price corridor
    pr_dopusk TEXT NOT NULL DEFAULT '', -- status wording
    is_off INTEGER NOT NULL DEFAULT 0,  -- 1 withdrawn
    d_off TEXT,                       -- when withdrawn
    reason_rejection TEXT,            -- set when the exchange rejected (withdrew) the bid
    copied_from INTEGER               -- bid this one was copied or moved from
);
CREATE INDEX bids_session ON bids (id_session, id_naprav, is_off);
CREATE INDEX bids_saler ON bids (id_saler, id_session);

-- Specification files attached to bids (addspecif); SPECIF1 of the lists is 'есть' when
-- a row exists.
CREATE TABLE specifications (
    id_good INTEGER PRIMARY KEY REFERENCES bids,
    specif BLOB NOT NULL,
    filename TEXT NOT NULL
);

-- Reference prices for the price check (GetMaxPrice): a price above max_price warns.
CREATE TABLE reference_prices (
    id_nm_good INTEGER PRIMARY KEY REFERENCES goods,
    max_price REAL NOT NULL,
    code_val TEXT NOT NULL REFERENCES currencies
);

-- Money of a firm (or its client) held by the exchange, for the deposit calculation.
CREATE TABLE deposit_accounts (
    id_firm INTEGER NOT NULL REFERENCES firms,   -- member firm
    id_client INTEGER NOT NULL REFERENCES firms, -- itself or its client
    code_val TEXT NOT NULL REFERENCES currencies,
    free_sum REAL NOT NULL,
    locked_sum REAL NOT NULL,
    PRIMARY KEY (id_firm, id_client, code_val)
);
