-- bsc.lua: decodes the line captures of the KOVA simulated machine (kovasim) in Wireshark
-- and tshark.
--
-- A capture is a pcap file of link type USER0 (147). Each record is one frame of a BSC line:
-- a 12-byte header written by kovasim, then the frame's bytes exactly as they crossed the line
-- (PADs, SYNs, text, DLE stuffing, block check). The header:
--
--   offset  size  field
--   0       1     version, 1
--   1       1     header length (the frame follows it)
--   2       1     sending end: its index in the line's "ends" list, 0 first
--   3       1     modem signals: 0x01 sender DTR, 0x02 sender CTS, 0x04 sender carrier,
--                 0x08 another end listened
--   4       1     errors: 0x01 bits damaged by the line, 0x02 lost (line cut),
--                 0x04 rejected by the receiving end, 0x08 no whole frame
--   5       1     code kovasim cut the frame in: 0 EBCDIC, 1 ASCII, 0xFF none
--   6       2     bits damaged in the whole transmission, little-endian
--   8       4     bit rate, little-endian
--
-- The frame is decoded here on its own: its kind, each control character by name, the text in
-- both codes, and the block check computed again and compared with the one received (CRC-16
-- for EBCDIC and transparent text, LRC for normal ASCII text). Display filters:
--   bsc.type == "ENQ"     bsc.bcc_ok == 0     bsc.errors.damaged     bsc.sender == 1
--
-- Preference "Character code": from the capture (the code kovasim found, else the SYNs), or
-- EBCDIC, or ASCII.

local bsc = Proto("bsc", "BSC line frame")

local CODE_CUT = { [0] = "EBCDIC", [1] = "ASCII", [255] = "none" }
local GOOD_BAD = { [0] = "bad", [1] = "good" }

local f = {
    version = ProtoField.uint8("bsc.version", "Record version", base.DEC),
    header_length = ProtoField.uint8("bsc.header_length", "Header length", base.DEC),
    sender = ProtoField.uint8("bsc.sender", "Sending end", base.DEC),
    signals = ProtoField.uint8("bsc.signals", "Modem signals", base.HEX),
    sig_dtr = ProtoField.bool("bsc.signals.dtr", "Sender DTR", 8, nil, 0x01),
    sig_cts = ProtoField.bool("bsc.signals.cts", "Sender CTS", 8, nil, 0x02),
    sig_dcd = ProtoField.bool("bsc.signals.dcd", "Sender carrier (DCD)", 8, nil, 0x04),
    sig_heard = ProtoField.bool("bsc.signals.heard", "Another end listened", 8, nil, 0x08),
    errors = ProtoField.uint8("bsc.errors", "Errors", base.HEX),
    err_damaged = ProtoField.bool("bsc.errors.damaged", "Bits damaged by the line", 8, nil, 0x01),
    err_lost = ProtoField.bool("bsc.errors.lost", "Lost: the line was cut", 8, nil, 0x02),
    err_rejected = ProtoField.bool("bsc.errors.rejected", "Rejected by the receiving end", 8, nil,
                                   0x04),
    err_noframe = ProtoField.bool("bsc.errors.noframe", "No whole frame", 8, nil, 0x08),
    code_cut = ProtoField.uint8("bsc.code_cut", "Code kovasim found", base.DEC, CODE_CUT),
    damaged_bits = ProtoField.uint16("bsc.damaged_bits", "Bits damaged in the transmission",
                                     base.DEC),
    bps = ProtoField.uint32("bsc.bps", "Bit rate", base.DEC),

    code = ProtoField.string("bsc.code", "Character code"),
    type = ProtoField.string("bsc.type", "Frame type"),
    status = ProtoField.string("bsc.status", "Frame status"),
    pads = ProtoField.uint16("bsc.pads", "Leading PADs", base.DEC),
    syns = ProtoField.uint16("bsc.syns", "SYNs", base.DEC),
    trailing_pads = ProtoField.uint16("bsc.trailing_pads", "Trailing PADs", base.DEC),
    control = ProtoField.string("bsc.control", "Control character"),
    address = ProtoField.bytes("bsc.address", "Address before ENQ"),
    address_ebcdic = ProtoField.string("bsc.address.ebcdic", "Address as EBCDIC"),
    address_ascii = ProtoField.string("bsc.address.ascii", "Address as ASCII"),
    transparent = ProtoField.bool("bsc.transparent", "Transparent text"),
    after_itb = ProtoField.bool("bsc.after_itb", "Block follows an ITB block"),
    heading = ProtoField.bytes("bsc.heading", "Heading"),
    text = ProtoField.bytes("bsc.text", "Text"),
    text_length = ProtoField.uint32("bsc.text.length", "Text length", base.DEC),
    text_ebcdic = ProtoField.string("bsc.text.ebcdic", "Text as EBCDIC"),
    text_ascii = ProtoField.string("bsc.text.ascii", "Text as ASCII"),
    ending = ProtoField.string("bsc.end", "Block ending"),
    bcc_kind = ProtoField.string("bsc.bcc_kind", "Block check kind"),
    bcc = ProtoField.uint16("bsc.bcc", "Block check received", base.HEX),
    bcc_computed = ProtoField.uint16("bsc.bcc_computed", "Block check computed", base.HEX),
    bcc_ok = ProtoField.uint8("bsc.bcc_ok", "Block check", base.DEC, GOOD_BAD),
}
bsc.fields = f

local e_bcc = ProtoExpert.new("bsc.bcc_bad", "Block check does not match the block",
                              expert.group.CHECKSUM, expert.severity.WARN)
local e_frame = ProtoExpert.new("bsc.frame_bad", "Frame is not whole or not well formed",
                                expert.group.MALFORMED, expert.severity.WARN)
bsc.experts = { e_bcc, e_frame }

local CODE_PREF = { { 1, "From the capture", 0 }, { 2, "EBCDIC", 1 }, { 3, "ASCII", 2 } }
bsc.prefs.code = Pref.enum("Character code", 0, "The code of the line's control characters",
                           CODE_PREF, false)

-- The data-link control characters of each code. ACK0, ACK1, WACK, RVI and DISC follow a DLE.
local EBCDIC = { name = "EBCDIC", syn = 0x32, soh = 0x01, stx = 0x02, etx = 0x03, etb = 0x26,
                 itb = 0x1F, eot = 0x37, enq = 0x2D, nak = 0x3D, dle = 0x10, ack0 = 0x70,
                 ack1 = 0x61, wack = 0x6B, rvi = 0x7C, disc = 0x37 }
local ASCII = { name = "ASCII", syn = 0x16, soh = 0x01, stx = 0x02, etx = 0x03, etb = 0x17,
                itb = 0x1F, eot = 0x04, enq = 0x05, nak = 0x15, dle = 0x10, ack0 = 0x30,
                ack1 = 0x31, wack = 0x3B, rvi = 0x3C, disc = 0x04 }
local LEADING_PAD = 0x55
local TRAILING_PAD = 0xFF
local MAX_ENQ_PREFIX = 15

-- Printable characters of EBCDIC (code page 037); every other byte shows as ".".
local EBCDIC_CHARS = {}
do
    local function run(first, chars)
        for i = 1, #chars do
            EBCDIC_CHARS[first + i - 1] = chars:sub(i, i)
        end
    end
    run(0x40, " ")
    run(0x4B, ".<(+|&")
    run(0x5A, "!$*);")
    run(0x60, "-/")
    run(0x6B, ",%_>?")
    run(0x79, "`:#@'=\"")
    run(0x81, "abcdefghi")
    run(0x91, "jklmnopqr")
    run(0xA1, "~stuvwxyz")
    run(0xB0, "^")
    run(0xBA, "[]")
    run(0xC0, "{ABCDEFGHI")
    run(0xD0, "}JKLMNOPQR")
    run(0xE0, "\\")
    run(0xE2, "STUVWXYZ")
    run(0xF0, "0123456789")
end

local function as_ebcdic(bytes)
    local out = {}
    for i = 1, #bytes do
        out[i] = EBCDIC_CHARS[bytes[i]] or "."
    end
    return table.concat(out)
end

local function as_ascii(bytes)
    local out = {}
    for i = 1, #bytes do
        local b = bytes[i]
        out[i] = (b >= 0x20 and b < 0x7F) and string.char(b) or "."
    end
    return table.concat(out)
end

-- CRC-16: x^16 + x^15 + x^2 + 1, bit-reflected (0xA001), from 0, no final inversion.
local function crc16(bytes)
    local crc = 0
    for i = 1, #bytes do
        crc = bit32.bxor(crc, bytes[i])
        for _ = 1, 8 do
            if bit32.band(crc, 1) ~= 0 then
                crc = bit32.bxor(bit32.rshift(crc, 1), 0xA001)
            else
                crc = bit32.rshift(crc, 1)
            end
        end
    end
    return crc
end

local function lrc(bytes)
    local x = 0
    for i = 1, #bytes do
        x = bit32.bxor(x, bytes[i])
    end
    return x
end

local function byte_array(bytes)
    local hex = {}
    for i = 1, #bytes do
        hex[i] = string.format("%02X", bytes[i])
    end
    return ByteArray.new(table.concat(hex))
end

-- The code of a frame: the preference, else what kovasim found, else the code whose SYN pair
-- the bytes hold, else EBCDIC.
local function code_of(cut, b)
    if bsc.prefs.code == 1 then return EBCDIC end
    if bsc.prefs.code == 2 then return ASCII end
    if cut == 0 then return EBCDIC end
    if cut == 1 then return ASCII end
    for i = 1, #b - 1 do
        if b[i] == ASCII.syn and b[i + 1] == ASCII.syn then return ASCII end
        if b[i] == EBCDIC.syn and b[i + 1] == EBCDIC.syn then return EBCDIC end
    end
    return EBCDIC
end

-- The name of a character standing on its own (not after DLE), or nothing.
local function single_name(cc, c)
    for _, name in ipairs({ "SYN", "SOH", "STX", "ETX", "ETB", "ITB", "EOT", "ENQ", "NAK", "DLE" }) do
        if cc[name:lower()] == c then return name end
    end
    return nil
end

-- Decodes the frame bytes b (1-based; b[i] is at tvb offset base + i - 1) into tree t.
-- Answers the frame type and a summary for the Info column.
local function decode_frame(tvb, base, b, cc, t)
    local n = #b
    local p = 1
    local function at(i, len) return tvb(base + i - 1, len or 1) end
    local function ctl(i, name) t:add(f.control, at(i), name) end
    local result = { type = "UNKNOWN", status = "good", info = nil }

    local pads = 0
    while p <= n and b[p] == LEADING_PAD do pads = pads + 1; p = p + 1 end
    if pads > 0 then t:add(f.pads, at(1, pads), pads) end
    local syn_start, syns = p, 0
    while p <= n and b[p] == cc.syn do syns = syns + 1; p = p + 1 end
    if syns > 0 then t:add(f.syns, at(syn_start, syns), syns) end

    local c = b[p]
    local after_itb = false
    if syns < 2 then
        -- The blocks after an ITB go on without new SYNs; anything else has lost its sync.
        local opens = c == cc.stx or c == cc.soh or (c == cc.dle and b[p + 1] == cc.stx)
        if syns == 0 and pads == 0 and opens then
            after_itb = true
        else
            result.status = "no sync"
            return result
        end
    end
    if c == nil then
        result.status = "cut short"
        return result
    end

    local function finish(kind, len)
        result.type = kind
        p = p + len
    end

    local text_block = false
    if c == cc.enq and not after_itb then
        ctl(p, "ENQ"); finish("ENQ", 1)
    elseif c == cc.eot and not after_itb then
        ctl(p, "EOT"); finish("EOT", 1)
    elseif c == cc.nak and not after_itb then
        ctl(p, "NAK"); finish("NAK", 1)
    elseif c == cc.dle then
        local d = b[p + 1]
        local kinds = { [cc.ack0] = "ACK0", [cc.ack1] = "ACK1", [cc.wack] = "WACK",
                        [cc.rvi] = "RVI", [cc.disc] = "DISC" }
        if d == cc.stx then
            text_block = true
        elseif d ~= nil and kinds[d] ~= nil and not after_itb then
            t:add(f.control, at(p, 2), "DLE " .. kinds[d]); finish(kinds[d], 2)
        else
            result.status = d == nil and "cut short" or "format error"
            return result
        end
    elseif c == cc.stx and b[p + 1] == cc.enq and not after_itb then
        t:add(f.control, at(p, 2), "STX ENQ"); finish("TTD", 2)
    elseif c == cc.stx or c == cc.soh then
        text_block = true
    else
        -- Characters before an ENQ: the address of a poll or a selection, an identification.
        local q = p
        while q <= n and q - p < MAX_ENQ_PREFIX and b[q] ~= cc.enq and single_name(cc, b[q]) == nil do
            q = q + 1
        end
        if b[q] ~= cc.enq or q == p then
            result.status = q > n and "cut short" or "format error"
            return result
        end
        local prefix = {}
        for i = p, q - 1 do prefix[#prefix + 1] = b[i] end
        t:add(f.address, at(p, q - p))
        t:add(f.address_ebcdic, at(p, q - p), as_ebcdic(prefix))
        t:add(f.address_ascii, at(p, q - p), as_ascii(prefix))
        ctl(q, "ENQ")
        result.info = "address " .. (cc == EBCDIC and as_ebcdic(prefix) or as_ascii(prefix))
        p = q
        finish("ENQ", 1)
    end

    if text_block then
        result.type = "TEXT"
        if after_itb then t:add(f.after_itb, at(p), true) end
        local checked = {}
        local function check(x) checked[#checked + 1] = x end
        local first = not after_itb
        local heading = nil
        if b[p] == cc.soh then
            ctl(p, "SOH")
            if not first then check(cc.soh) end
            p = p + 1
            local h0 = p
            heading = {}
            while p <= n and b[p] ~= cc.stx and b[p] ~= cc.dle and b[p] ~= cc.enq do
                heading[#heading + 1] = b[p]; check(b[p]); p = p + 1
            end
            if p > h0 then t:add(f.heading, at(h0, p - h0)) end
            first = false
        end
        local transparent = b[p] == cc.dle and b[p + 1] == cc.stx
        if transparent then ctl(p, "DLE"); p = p + 1 end
        if b[p] ~= cc.stx then
            result.status = p > n and "cut short" or "format error"
            return result
        end
        ctl(p, "STX")
        if not first then check(cc.stx) end
        p = p + 1
        t:add(f.transparent, at(p - 1), transparent)

        local text, t0, ending, ending_at = {}, p, nil, nil
        while p <= n do
            local x = b[p]
            if transparent and x == cc.dle then
                local y = b[p + 1]
                if y == nil then break end
                if y == cc.dle then
                    text[#text + 1] = cc.dle; check(cc.dle); p = p + 2
                elseif y == cc.etx or y == cc.etb or y == cc.itb then
                    ending_at = p; ending = y; check(y); p = p + 2; break
                elseif y == cc.syn then
                    p = p + 2
                elseif y == cc.enq then
                    result.status = "aborted"; ending_at = p; p = p + 2; break
                else
                    result.status = "format error"; break
                end
            elseif not transparent and x == cc.syn then
                p = p + 1
            elseif not transparent and (x == cc.etx or x == cc.etb or x == cc.itb) then
                ending_at = p; ending = x; check(x); p = p + 1; break
            elseif not transparent and x == cc.enq then
                result.status = "aborted"; ending_at = p; p = p + 1; break
            else
                text[#text + 1] = x; check(x); p = p + 1
            end
        end
        local text_end = ending_at or p
        local text_range = text_end > t0 and at(t0, text_end - t0) or at(t0 - 1)
        local text_tvb = byte_array(text):tvb("Text")
        if #text > 0 then t:add(f.text, text_tvb()) end
        t:add(f.text_length, text_range, #text)
        t:add(f.text_ebcdic, text_range, as_ebcdic(text))
        t:add(f.text_ascii, text_range, as_ascii(text))
        local end_name = nil
        if ending ~= nil then
            end_name = single_name(cc, ending)
            local ending_len = transparent and 2 or 1
            t:add(f.control, at(ending_at, ending_len), (transparent and "DLE " or "") .. end_name)
            t:add(f.ending, at(ending_at, ending_len), end_name)
        elseif result.status == "aborted" then
            t:add(f.control, at(ending_at, transparent and 2 or 1), (transparent and "DLE " or "") .. "ENQ")
        elseif result.status == "good" then
            result.status = "cut short"
        end
        local summary = string.format("%s%s, %d bytes", transparent and "transparent " or "",
                                      end_name or result.status, #text)
        if ending ~= nil then
            local use_lrc = cc == ASCII and not transparent
            local size = use_lrc and 1 or 2
            t:add(f.bcc_kind, at(ending_at), use_lrc and "LRC" or "CRC-16")
            if p + size - 1 > n then
                result.status = "cut short"
            else
                local received = use_lrc and b[p] or (b[p] + b[p + 1] * 256)
                local computed = use_lrc and lrc(checked) or crc16(checked)
                local range = at(p, size)
                t:add(f.bcc, range, received)
                t:add(f.bcc_computed, range, computed)
                local good = received == computed
                local item = t:add(f.bcc_ok, range, good and 1 or 0)
                if not good then
                    item:add_proto_expert_info(e_bcc)
                    result.status = "bad block check"
                end
                summary = summary .. (good and ", block check good" or ", BLOCK CHECK BAD")
                p = p + size
            end
        end
        result.info = summary
    end

    local trailing = 0
    local q = p
    while q <= n and b[q] == TRAILING_PAD do trailing = trailing + 1; q = q + 1 end
    if trailing > 0 then t:add(f.trailing_pads, at(p, trailing), trailing) end
    return result
end

function bsc.dissector(tvb, pinfo, tree)
    local len = tvb:len()
    if len < 2 then return 0 end
    pinfo.cols.protocol = "BSC"
    local hlen = tvb(1, 1):uint()
    local root = tree:add(bsc, tvb())
    if tvb(0, 1):uint() ~= 1 or hlen < 12 or hlen > len then
        root:add_proto_expert_info(e_frame, "Not a version 1 line capture record")
        pinfo.cols.info = "not a line capture record"
        return len
    end

    local h = root:add(tvb(0, hlen), "Capture header")
    h:add(f.version, tvb(0, 1))
    h:add(f.header_length, tvb(1, 1))
    h:add(f.sender, tvb(2, 1))
    local s = h:add(f.signals, tvb(3, 1))
    s:add(f.sig_dtr, tvb(3, 1)); s:add(f.sig_cts, tvb(3, 1))
    s:add(f.sig_dcd, tvb(3, 1)); s:add(f.sig_heard, tvb(3, 1))
    local e = h:add(f.errors, tvb(4, 1))
    e:add(f.err_damaged, tvb(4, 1)); e:add(f.err_lost, tvb(4, 1))
    e:add(f.err_rejected, tvb(4, 1)); e:add(f.err_noframe, tvb(4, 1))
    h:add(f.code_cut, tvb(5, 1))
    h:add_le(f.damaged_bits, tvb(6, 2))
    h:add_le(f.bps, tvb(8, 4))

    local b = {}
    for i = hlen, len - 1 do b[#b + 1] = tvb(i, 1):uint() end
    local cc = code_of(tvb(5, 1):uint(), b)
    local ft = root:add(hlen < len and tvb(hlen) or tvb(0, hlen), "Frame")
    ft:add(f.code, hlen < len and tvb(hlen) or tvb(0, hlen), cc.name)
    local result = decode_frame(tvb, hlen, b, cc, ft)
    ft:add(f.type, hlen < len and tvb(hlen) or tvb(0, hlen), result.type)
    local st = ft:add(f.status, hlen < len and tvb(hlen) or tvb(0, hlen), result.status)
    if result.status ~= "good" and result.status ~= "bad block check" then
        st:add_proto_expert_info(e_frame)
    end
    ft:append_text(": " .. result.type)

    local errors = tvb(4, 1):uint()
    local info = string.format("end %d: %s", tvb(2, 1):uint(), result.type)
    if result.info then info = info .. " " .. result.info end
    if result.status ~= "good" and result.status ~= "bad block check" then
        info = info .. " [" .. result.status .. "]"
    end
    if bit32.band(errors, 0x02) ~= 0 then info = info .. " [lost: line cut]" end
    if bit32.band(errors, 0x01) ~= 0 then info = info .. " [damaged by the line]" end
    pinfo.cols.info = info
    return len
end

DissectorTable.get("wtap_encap"):add(wtap_encaps.USER0, bsc)
