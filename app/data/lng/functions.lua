-- Functions that the code tokens of Kestrelix's translations may call, for example
-- ${return formatSize($(Size))}. Loaded once when the translations start.
--
-- Adding a function: define it below as a global function taking and returning texts or
-- numbers; any string of any language file can then call it.

-- A byte count as a short text in units of 1024 bytes, named so (KiB, MiB, GiB...): 0 gives
-- "0 bytes", 1 "1 byte", 1536 "1.5 KiB", 1100000000 "1.0 GiB", 8011120640 "7.4 GiB". Values
-- from 10 units on have no decimals. Anything that is not a number comes back unchanged.
function formatSize(bytes)
  local n = tonumber(bytes)
  if n == nil then
    return tostring(bytes)
  end
  if n < 1024 then
    if n == 1 then
      return "1 byte"
    end
    return string.format("%d bytes", n)
  end
  local units = { "KiB", "MiB", "GiB", "TiB", "PiB", "EiB" }
  local unit = 0
  repeat
    n = n / 1024
    unit = unit + 1
  until n < 1024 or unit == #units
  if n < 10 then
    -- One decimal, truncated so a size is never shown larger than it is.
    return string.format("%.1f %s", math.floor(n * 10) / 10, units[unit])
  end
  return string.format("%d %s", math.floor(n), units[unit])
end

-- A number of seconds as a short text: 0 gives "0 s", 75 "1 min 15 s", 3725 "1 h 2 min".
-- Anything that is not a number comes back unchanged.
function formatDuration(seconds)
  local n = tonumber(seconds)
  if n == nil then
    return tostring(seconds)
  end
  n = math.floor(n)
  if n < 60 then
    return string.format("%d s", n)
  end
  if n < 3600 then
    return string.format("%d min %d s", math.floor(n / 60), n % 60)
  end
  return string.format("%d h %d min", math.floor(n / 3600), math.floor((n % 3600) / 60))
end
