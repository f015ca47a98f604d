-- Functions that the code tokens of Kestrelix's translations may call, for example
-- ${return formatSize($(Size))}. Loaded once when the translations start.
--
-- Adding a function: define it below as a global function taking and returning texts or
-- numbers; any string of any language file can then call it.

-- A byte count as a short text with a binary unit: 0 gives "0 bytes", 1 "1 byte",
-- 1536 "1.5 KB", 8011120640 "7.4 GB". Values from 10 units on have no decimals. Anything
-- that is not a number comes back unchanged.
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
  local units = { "KB", "MB", "GB", "TB", "PB", "EB" }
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
